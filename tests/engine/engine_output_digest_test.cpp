// Pins the bytes the engine produces: the DV frames of pictures and random rasters, and the
// rasters decoded at full, half and quarter size (and with the chroma filter) from those
// frames, from random well-formed frames and from bit-damaged ones, for every variant on both
// dispatch columns. The digests were taken from the engine before its speed work; any change
// to an output byte, a status or a byte left untouched fails here.
//
// DV_WRITE_OUTPUT_DIGESTS=FILE appends the digests of the running build to FILE instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dv/engine/dv_codec_engine.h"
#include "dv/engine/dv_library.h"
#include "tests/support/engine_column_variants.h"
#include "tests/support/engine_test_support.h"
#include "tests/support/segment_bitwriter.h"

namespace {

using namespace enginetest;

size_t FrameBytesOf(const Variant& v) { return (v.standard == 2 ? 120000u : 144000u) * (FiftyOf(v) ? 2 : 1); }

// 64-bit digest of byte strings, word by word (a multiply-xorshift mix per word).
class Digest {
public:
    void Add(const uint8_t* p, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            Mix(w);
        }
        uint64_t tail = 0;
        std::memcpy(&tail, p + i, n - i);
        Mix(tail ^ (static_cast<uint64_t>(n) << 56));
    }
    void Add(int64_t v) { Mix(static_cast<uint64_t>(v) * 0x9E3779B97F4A7C15ull + 1); }
    uint64_t Value() const { return h_; }

private:
    void Mix(uint64_t w) {
        h_ = (h_ ^ w) * 0xFF51AFD7ED558CCDull;
        h_ ^= h_ >> 29;
    }
    uint64_t h_ = 0xCBF29CE484222325ull;
};

// The rasters every variant encodes: the test pictures and random ones (full-range noise, low
// noise around mid grey, sparse impulses on flat grey).
std::vector<AlignedBytes> SourceRasters(const Variant& v, std::mt19937& rng) {
    const int lines = LinesOf(v);
    const size_t bytes = 1440u * static_cast<size_t>(lines);
    std::vector<AlignedBytes> rasters;
    const Picture kinds[] = {Picture::kDetail, Picture::kGradient, Picture::kFields, Picture::kEdges};
    for (const Picture kind : kinds) {
        rasters.emplace_back(bytes);
        FillPicture(rasters.back().data(), lines, kind, static_cast<uint32_t>(rng()));
    }
    rasters.emplace_back(bytes);
    for (size_t i = 0; i < bytes; ++i) rasters.back().data()[i] = static_cast<uint8_t>(rng());
    rasters.emplace_back(bytes);
    for (size_t i = 0; i < bytes; ++i) rasters.back().data()[i] = static_cast<uint8_t>(120 + rng() % 17);
    rasters.emplace_back(bytes, 128);
    for (int k = 0; k < 3000; ++k) rasters.back().data()[rng() % bytes] = static_cast<uint8_t>(rng());
    return rasters;
}

// Random well-formed segments of a layout, dense and sparse blocks, made once.
const std::vector<segtest::RandomSegment>& SegmentPool(bool fifty, bool dense) {
    static std::vector<segtest::RandomSegment> pools[2][2];
    std::vector<segtest::RandomSegment>& pool = pools[fifty][dense];
    if (pool.empty()) {
        std::mt19937 rng(fifty * 2 + dense + 5);
        const segtest::SegmentLayout& layout = fifty ? segtest::Layout50() : segtest::Layout25();
        for (int i = 0; i < 31; ++i) {
            pool.push_back(dense ? segtest::MakeRandomSegment(rng, layout, 60, 500)
                                 : segtest::MakeRandomSegment(rng, layout, 12, 60));
        }
    }
    return pool;
}

// `frame` with every video segment replaced by one of the pool's (in turn, from `first`).
std::vector<uint8_t> RandomFrame(const Variant& v, const std::vector<uint8_t>& frame, bool dense,
                                 int first) {
    std::vector<uint8_t> out = frame;
    const std::vector<segtest::RandomSegment>& pool = SegmentPool(FiftyOf(v), dense);
    const int segments = static_cast<int>(frame.size() / 12000) * 27;
    for (int s = 0; s < segments; ++s) {
        const segtest::RandomSegment& seg = pool[static_cast<size_t>(s + first) % pool.size()];
        uint8_t* at = out.data() + SegmentOffsetTable[s / 27][s % 27];
        for (int m = 0; m < 5; ++m) std::memcpy(at + 80 * m + 3, seg.packed.bytes.data() + 80 * m + 3, 77);
    }
    return out;
}

// The decoded rasters a test pins, each from a fresh engine of the variant.
struct DecodeKind {
    const char* name;
    uint32_t order;
    uint32_t resolution;
    bool chromaFilter;
};
const DecodeKind kDecodeKinds[] = {{"full", 1, 1, false},
                                   {"half", 2, 2, false},
                                   {"quarter", 1, 4, false},
                                   {"filter", 2, 1, true}};

using DigestTable = std::map<std::string, uint64_t>;

const DigestTable& Stored() {
    static const DigestTable table = {
#include "tests/engine/engine_output_digests.inc"
    };
    return table;
}

std::string KeyOf(DispatchColumn column, const Variant& v, const char* what) {
    return std::string(column == DispatchColumn::kSse2 ? "sse2" : "portable") + "/" +
           std::to_string(v.id) + "_" + std::to_string(v.standard) + "/" + what;
}

// Digests of every output of a variant on the running column.
DigestTable Outputs(DispatchColumn column, const Variant& v) {
    std::mt19937 rng(1000 * v.id + v.standard);
    DigestTable out;
    const std::vector<AlignedBytes> sources = SourceRasters(v, rng);

    Digest encoded;
    std::vector<std::vector<uint8_t>> frames;
    {
        OpenEngine e(FindCompInfo(v.id, v.standard), YuvRaster(1));
        EXPECT_EQ(e.openStatus, 0);
        for (const AlignedBytes& s : sources) {
            frames.emplace_back(FrameBytesOf(v));
            encoded.Add(e.engine.EncodeFrame(frames.back().data(), s.data()));
            encoded.Add(frames.back().data(), frames.back().size());
        }
    }
    out[KeyOf(column, v, "encode")] = encoded.Value();

    // Decode inputs: the frames above, random well-formed frames (dense and sparse blocks) and
    // frames with bits flipped in their video blocks.
    const std::vector<uint8_t> base = frames[0];
    frames.push_back(RandomFrame(v, base, true, static_cast<int>(v.id)));
    frames.push_back(RandomFrame(v, base, false, static_cast<int>(v.standard)));
    for (int k = 0; k < 2; ++k) {
        std::vector<uint8_t> damaged = base;
        for (int i = 0; i < (k == 0 ? 40 : 600); ++i) {
            const size_t sequence = rng() % (damaged.size() / 12000);
            const size_t block = 7 + rng() % 143;
            const size_t byte = 4 + rng() % 76;
            const uint8_t bit = static_cast<uint8_t>(1u << (rng() % 8));
            if ((block - 6) % 16 != 0) damaged[sequence * 12000 + block * 80 + byte] ^= bit;  // not audio
        }
        frames.push_back(std::move(damaged));
    }

    const size_t rasterBytes = 1440u * static_cast<size_t>(LinesOf(v));
    for (const DecodeKind& kind : kDecodeKinds) {
        OpenEngine e(FindCompInfo(v.id, v.standard), YuvRaster(kind.order, 1, kind.resolution));
        EXPECT_EQ(e.openStatus, 0);
        if (kind.chromaFilter) {
            EXPECT_EQ(e.engine.SetChromaFilter(1), 0);
        }
        Digest d;
        for (const std::vector<uint8_t>& f : frames) {
            AlignedBytes raster(rasterBytes, 0xA5);
            d.Add(e.engine.DecodeFrame(f.data(), raster.data(), static_cast<uint32_t>(f.size())));
            d.Add(raster.data(), raster.size());
        }
        out[KeyOf(column, v, kind.name)] = d.Value();
    }
    return out;
}

class EngineOutputDigest : public ColumnVariantTest {};

TEST_P(EngineOutputDigest, EveryOutputByteIsAsPinned) {
    const DigestTable digests = Outputs(GetParam().column, GetParam().variant);
    if (const char* record = std::getenv("DV_WRITE_OUTPUT_DIGESTS")) {
        FILE* f = std::fopen(record, "a");
        ASSERT_NE(f, nullptr);
        for (const auto& [key, value] : digests) {
            std::fprintf(f, "    {\"%s\", 0x%016llxull},\n", key.c_str(), static_cast<unsigned long long>(value));
        }
        std::fclose(f);
        return;
    }
    for (const auto& [key, value] : digests) {
        const auto stored = Stored().find(key);
        ASSERT_NE(stored, Stored().end()) << key;
        EXPECT_EQ(value, stored->second) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineOutputDigest, ::testing::ValuesIn(AllColumnVariants()),
                         ColumnVariantName);

}  // namespace
