// The SIMD fetch and forward transform against its portable twin on the blocks of whole
// pictures (smooth gradients, hard edges, noise): a formatter hands over the 8-bit blocks
// cut from the picture beforehand, so the time is the transform's, with each picture's mix
// of DCT modes and coefficient spreads. One iteration: every segment of a 525-line 4:1:1 frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/kernels_bench_fixtures.h"
#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"

namespace {

using kernels_bench::BlockArea;
using kernels_bench::Lcg;
using kernels_bench::RasterFormat;

constexpr int kWidth = 720;
constexpr int kLines = 480;
constexpr int kMacroblocks = (kWidth / 32) * (kLines / 8);  // 4:1:1, 32 x 8 luma samples each
constexpr int kSegments = kMacroblocks / 5;

enum Kind { kSmooth, kEdges, kNoisy };

// Luma and the two chroma planes at full resolution.
struct Planes {
    std::vector<int> y = std::vector<int>(kWidth * kLines);
    std::vector<int> cb = std::vector<int>(kWidth * kLines);
    std::vector<int> cr = std::vector<int>(kWidth * kLines);
};

Planes MakePicture(Kind kind) {
    Planes p;
    Lcg rng(11);
    for (int y = 0; y < kLines; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            double l = 40.0 + 150.0 * x / kWidth + 30.0 * std::sin(y * 0.05);
            double b = 128 + 60 * std::sin(x * 0.01 + y * 0.01);
            double r = 128 + 50 * std::cos(x * 0.0075 - y * 0.012);
            if (kind == kEdges) {
                const int bar = ((x / 37) * 3 + (y / 29) * 5) & 7;
                l = 16 + 219 * ((bar * 5) % 8) / 7.0;
                b = 16 + 32 * bar;
                r = 240 - 28 * bar;
                if (x % 37 < 2 || y % 29 == 0) l = 235, b = r = 128;
            } else if (kind == kNoisy) {
                if (x > 400 && x < 480 && y > 100 && y < 180) l = ((x / 4 + y / 4) & 1) ? 200 : 50;
                l += rng.Uniform(-12, 12);
            }
            const size_t i = static_cast<size_t>(y) * kWidth + x;
            p.y[i] = static_cast<int>(std::lround(std::clamp(l, 16.0, 235.0)));
            p.cb[i] = static_cast<int>(std::lround(std::clamp(b, 16.0, 240.0)));
            p.cr[i] = static_cast<int>(std::lround(std::clamp(r, 16.0, 240.0)));
        }
    }
    return p;
}

// The six 4:1:1 blocks of each macroblock (four luma side by side, then Cr and Cb from every
// fourth sample), in segment order: consecutive macroblocks of the frame, five a segment.
std::vector<BlockArea> CutMacroblocks(const Planes& p) {
    std::vector<BlockArea> out;
    for (int my = 0; my < kLines / 8; ++my) {
        for (int mx = 0; mx < kWidth / 32; ++mx) {
            BlockArea a{};
            for (int r = 0; r < 8; ++r) {
                const size_t line = static_cast<size_t>(8 * my + r) * kWidth + 32 * mx;
                for (int c = 0; c < 8; ++c) {
                    for (int k = 0; k < 4; ++k) a[64 * k + 8 * r + c] = static_cast<int16_t>(p.y[line + 8 * k + c]);
                    a[64 * 4 + 8 * r + c] = static_cast<int16_t>(p.cr[line + 4 * c]);
                    a[64 * 5 + 8 * r + c] = static_cast<int16_t>(p.cb[line + 4 * c]);
                }
            }
            out.push_back(a);
        }
    }
    return out;
}

// Hands out the cut macroblocks in turn.
class PictureFormatter : public CDCTInputFormatter {
public:
    explicit PictureFormatter(std::vector<BlockArea> m) : macroblocks(std::move(m)) {}
    FormatterResult FormatBlocks(const uint8_t*, int16_t* blocks, uint64_t, uint32_t,
                                 BlockPlacementRecord*) override {
        std::memcpy(blocks, macroblocks[next].data(), sizeof(BlockArea));
        next = next + 1 == macroblocks.size() ? 0 : next + 1;
        return 0;
    }
    std::vector<BlockArea> macroblocks;
    size_t next = 0;
};

template <FetchAndForwardDCTRoutine Body>
void BM_ForwardPicture(benchmark::State& state) {
    RasterFormat format{4, 1, 1, 1, 1};
    KernelContext context;
    std::memset(&context, 0, sizeof context);
    kernels_test::InitEncode(&context, 2880 + (1u << 16), format.get(), 2u, 8u, 0);
    PictureFormatter formatter(CutMacroblocks(MakePicture(static_cast<Kind>(state.range(0)))));
    std::vector<uint8_t> raster(1440 * 16);
    MacroblockLocation locations[5];
    for (int m = 0; m < 5; ++m) locations[m] = MacroblockLocation{uint32_t(32 * m), 0, 0};
    std::vector<int16_t> coefficients(30 * 64);
    uint32_t modes[30], counts[60], activities[30], hints[30], mask = 0;
    uint8_t flags[30];
    for (auto _ : state) {
        for (int s = 0; s < kSegments; ++s) {
            Body(raster.data(), &context, locations, coefficients.data(), modes, counts, activities, 1440, 1, 6,
                 flags, 0, &formatter, hints, &mask);
            benchmark::DoNotOptimize(coefficients.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kMacroblocks * 6);  // blocks
}
BENCHMARK(BM_ForwardPicture<FetchAndForwardDCT>)->Name("BM_ForwardPicture/portable")->DenseRange(0, 2);
BENCHMARK(BM_ForwardPicture<FetchAndForwardDCT_SSE2>)->Name("BM_ForwardPicture/SSE2")->DenseRange(0, 2);

}  // namespace
