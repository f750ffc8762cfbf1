// Fixtures shared by the block-transform benchmarks: formatters that cost next to nothing,
// one segment of macroblocks for the fetch and one macroblock of coefficients for the store.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "formatters/formatter.h"
#include "tests/support/kernels_test_support.h"

namespace kernels_bench {

using kernels_test::BlockArea;
using kernels_test::Lcg;
using kernels_test::RasterFormat;

// Input formatter that delivers the same macroblock every call, as a fast raster reader would.
class FixedInputFormatter : public CDCTInputFormatter {
public:
    FixedInputFormatter() {
        Lcg rng(17);
        for (auto& s : area) s = static_cast<int16_t>(rng.Uniform(16, 235));
    }
    FormatterResult FormatBlocks(const uint8_t*, int16_t* blocks, uint64_t, uint32_t,
                                 BlockPlacementRecord*) override {
        std::memcpy(blocks, area.data(), sizeof area);
        return 0;
    }
    BlockArea area;
};

// Output formatter that only consumes the area.
class NullOutputFormatter : public CDCTOutputFormatter {
public:
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t*, uint64_t, uint32_t,
                                 BlockPlacementRecord*) override {
        benchmark::DoNotOptimize(blocks[0]);
        return 0;
    }
};

// Encode side: a 4:1:1 two-sample raster and one segment of macroblocks.
struct EncodeSegment {
    EncodeSegment() {
        std::memset(&context, 0, sizeof context);
        kernels_test::InitEncode(&context, 2880 + (1u << 16), format.get(), 2u, 8u, 0);
        for (int m = 0; m < 5; ++m) locations[m] = MacroblockLocation{uint32_t(32 * m), 0, 0};
        Lcg rng(3);
        for (auto& b : raster) b = static_cast<uint8_t>(rng.Uniform(16, 235));
    }
    RasterFormat format{4, 1, 1, 1, 1};
    KernelContext context;
    MacroblockLocation locations[5];
    std::vector<int16_t> coefficients = std::vector<int16_t>(30 * 64);
    uint32_t modes[30], counts[60], activities[30], hints[30], mask = 0;
    uint8_t flags[30];
    std::vector<uint8_t> raster = std::vector<uint8_t>(1440 * 480);
};

// Decode side: one macroblock of DV-like coefficients.
struct DecodeMacroblock {
    DecodeMacroblock(uint32_t sampling, uint32_t order, uint32_t resolution) : format(4, order, resolution, 1, 1) {
        std::memset(&context, 0, sizeof context);
        InitDecodeKernelContext(&context, 2880 + (1u << 16), format.get(), 0, 1, sampling);
        Lcg rng(5);
        for (int i = 0; i < 6 * 64; ++i)
            coefficients[i] = static_cast<int16_t>(i % 64 < 16 ? rng.Uniform(-2000, 2000) : 0);
    }
    RasterFormat format;
    KernelContext context;
    std::vector<int16_t> coefficients = std::vector<int16_t>(6 * 64);
    std::vector<uint8_t> raster = std::vector<uint8_t>(2880 * 32);
};

}  // namespace kernels_bench
