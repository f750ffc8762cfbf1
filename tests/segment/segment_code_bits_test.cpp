// The block code-bit counts of the SSE2 coding core (by levels, by groups of adjacent levels,
// and the count that picks between them) against a walk over the levels in scan order that
// charges each (run, level) its length from the encode table, plus the end of block; and its
// two block-code writers against a bit-by-bit writer of the same walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "dv/segment/segment_encode_simd_core.h"
#include "dv/segment/video_segment.h"
#include "dv/segment/vlc_tables.h"
#include "tests/segment/segment_encode_oracle.h"

namespace {

using segment_simd::QuantizedBlock;

uint32_t ModelBits(const QuantizedBlock& q) {
    uint32_t bits = 4;
    int run = 0;
    for (int p = 1; p < 64; ++p) {
        if (q.magnitude[p] == 0) {
            ++run;
            continue;
        }
        bits += VLCEncodeTables.VLCLengthTable[run][q.magnitude[p]];
        run = 0;
    }
    return bits;
}

// Levels 0..255 at positions 1-63 (position 0 holds 0, as the quantiser leaves it) and the
// nonzero bitmap.
void Finish(QuantizedBlock* q) {
    q->magnitude[0] = 0;
    q->nonzero = 0;
    for (int p = 1; p < 64; ++p) q->nonzero |= static_cast<uint64_t>(q->magnitude[p] != 0) << p;
    q->negative = 0;
}

void ExpectCounts(const QuantizedBlock& q, const char* what) {
    const uint32_t model = ModelBits(q);
    EXPECT_EQ(segment_simd::CountCodeBitsByLevels(q), model) << what;
    EXPECT_EQ(segment_simd::CountCodeBitsByGroups(q), model) << what;
    EXPECT_EQ(segment_simd::CountCodeBits(q), model) << what;
}

TEST(SegmentCodeBits, EveryRunZeroLevelAlone) {
    // A single level at position 1 (run 0 after the DC), at 2 (run 1) and in a pair (the second
    // a run-0 code after a nonzero level).
    for (int a = 1; a <= 255; ++a) {
        QuantizedBlock q;
        std::memset(q.magnitude, 0, sizeof q.magnitude);
        q.magnitude[1] = static_cast<uint16_t>(a);
        Finish(&q);
        ExpectCounts(q, "position 1");
        std::memset(q.magnitude, 0, sizeof q.magnitude);
        q.magnitude[2] = static_cast<uint16_t>(a);
        q.magnitude[40] = 1;
        q.magnitude[41] = static_cast<uint16_t>(a);
        Finish(&q);
        ExpectCounts(q, "pair");
    }
}

TEST(SegmentCodeBits, RandomAndEdgeBlocksEqualTheModel) {
    segenc_oracle::Rng rng(44);
    QuantizedBlock q;
    // Edge blocks: empty, full of 1, full of 255, alternating, the last position alone, the
    // run-0 boundary across the sixteen-position halves.
    const uint16_t fills[] = {0, 1, 22, 23, 255};
    for (uint16_t f : fills) {
        for (int p = 0; p < 64; ++p) q.magnitude[p] = f;
        Finish(&q);
        ExpectCounts(q, "fill");
        for (int p = 0; p < 64; ++p) q.magnitude[p] = p % 2 ? f : 0;
        Finish(&q);
        ExpectCounts(q, "odd positions");
        for (int p = 0; p < 64; ++p) q.magnitude[p] = p % 2 ? 0 : f;
        Finish(&q);
        ExpectCounts(q, "even positions");
    }
    std::memset(q.magnitude, 0, sizeof q.magnitude);
    q.magnitude[63] = 7;
    Finish(&q);
    ExpectCounts(q, "last alone");
    for (int p = 15; p <= 17; ++p) q.magnitude[p] = 5;
    for (int p = 31; p <= 33; ++p) q.magnitude[p] = 200;
    for (int p = 47; p <= 49; ++p) q.magnitude[p] = 12;
    Finish(&q);
    ExpectCounts(q, "across halves");
    // Random blocks of every density, levels mostly small, some large.
    for (int t = 0; t < 4000; ++t) {
        const int density = rng.Range(0, 100);
        const int top = rng.Chance(20) ? 255 : rng.Chance(50) ? 30 : 6;
        for (int p = 0; p < 64; ++p) q.magnitude[p] = rng.Chance(density) ? static_cast<uint16_t>(rng.Range(1, top)) : 0;
        Finish(&q);
        ExpectCounts(q, "random");
        if (HasFailure()) break;
    }
}

// The block code as a bit-by-bit writer makes it: header, each (run, level) code from the
// encode tables with its sign as last bit, end of block. Returns the bits written.
uint32_t ModelCode(const QuantizedBlock& q, uint32_t header, uint8_t* out, size_t bytes) {
    std::memset(out, 0, bytes);
    uint32_t at = 0;
    auto put = [&](uint32_t code, int length) {
        for (int k = length - 1; k >= 0; --k, ++at) {
            if ((code >> k) & 1u) out[at / 8] |= static_cast<uint8_t>(0x80u >> (at % 8));
        }
    };
    put(header, 12);
    int run = 0;
    for (int p = 1; p < 64; ++p) {
        if (q.magnitude[p] == 0) {
            ++run;
            continue;
        }
        const uint32_t code = VLCEncodeTables.VLCCodeTable[run][q.magnitude[p]] | ((q.negative >> p) & 1u);
        put(code, VLCEncodeTables.VLCLengthTable[run][q.magnitude[p]]);
        run = 0;
    }
    put(0x6, 4);
    return at;
}

TEST(SegmentCodeBits, BlockCodeWritersEqualABitModel) {
    segenc_oracle::Rng rng(45);
    constexpr size_t kBytes = kBlockCodeBufferBytes;
    constexpr uint8_t kCanary = 0xA5;
    QuantizedBlock q;
    for (int t = 0; t < 3000; ++t) {
        std::memset(q.magnitude, 0, sizeof q.magnitude);
        const int kind = t % 4;
        if (kind == 0) {
            // Runs of one zero before levels from 23 on: the longest codes, back to back.
            for (int p = 2; p < 64; p += 2) q.magnitude[p] = static_cast<uint16_t>(rng.Range(23, 255));
        } else if (kind == 1) {
            // Every position, levels up to 255: dense run-0 codes with escapes among them.
            for (int p = 1; p < 64; ++p) q.magnitude[p] = static_cast<uint16_t>(rng.Range(1, rng.Chance(20) ? 255 : 8));
        } else {
            const int density = rng.Range(0, 100);
            const int top = rng.Chance(30) ? 255 : 12;
            for (int p = 1; p < 64; ++p) q.magnitude[p] = rng.Chance(density) ? static_cast<uint16_t>(rng.Range(1, top)) : 0;
        }
        Finish(&q);
        q.negative = (static_cast<uint64_t>(rng.Next()) << 32 | rng.Next()) & q.nonzero;
        const uint32_t header = static_cast<uint32_t>(rng.Range(0, 0xFFF));
        uint8_t model[kBytes];
        const uint32_t total = ModelCode(q, header, model, kBytes);
        const size_t wordEnd = (total + 63) / 64 * 8;
        // WriteBlockCode touches nothing after the code's last word; the unbranched writer
        // zeroes up to eight bytes past the code's last byte and touches nothing after that.
        const size_t touched[2] = {wordEnd, total / 8 + 8};
        for (int form = 0; form < 2; ++form) {
            uint8_t buffer[kBytes];
            std::memset(buffer, kCanary, kBytes);
            const uint32_t bits = form == 0 ? segment_simd::WriteBlockCode(q, header, buffer)
                                            : segment_simd::WriteBlockCodeUnbranched(q, header, buffer);
            EXPECT_EQ(bits, total - 16) << "form " << form;
            EXPECT_EQ(std::memcmp(buffer, model, wordEnd), 0) << "form " << form << ": code and zeros to its last word";
            for (size_t k = wordEnd; k < touched[form]; ++k) ASSERT_EQ(buffer[k], 0) << "form " << form << " byte " << k;
            for (size_t k = touched[form]; k < kBytes; ++k) ASSERT_EQ(buffer[k], kCanary) << "form " << form << " byte " << k;
        }
        if (HasFailure()) break;
    }
}

}  // namespace
