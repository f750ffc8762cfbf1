// The fast decoder writing the working layout of the SIMD transforms: the scan-order result of
// the portable decoder on well-formed segments, and of the fast decoder on damaged and random
// ones (status, mask, every value and every untouched word), moved by WorkingPlaceOf. Buffers
// are exact-size heap copies, so the sanitizer build sees any access outside them.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_decode_working.h"
#include "dv/segment/video_segment.h"
#include "tests/support/segment_bitwriter.h"
#include "tests/support/segment_decode_copy.h"

namespace {

constexpr int16_t kSentinel = 0x5A5A;

class WorkingLayoutDecodeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

segtest::DecodedSegment DecodeWorking(const DVVideoSegment_Intel& coder, const std::vector<uint8_t>& bytes,
                                      int32_t fullDecode) {
    const std::unique_ptr<uint8_t[]> segment(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), segment.get());
    segtest::DecodedSegment d;
    d.coefficients.assign(static_cast<size_t>(5 * coder.blocksPerMacroblock * 64), kSentinel);
    d.mask = 0xFFFFFFFFu;
    d.status = DecodeSegmentInWorkingLayout(coder, segment.get(), d.coefficients.data(), &d.mask, fullDecode);
    return d;
}

// The scan-order result d moved to the working places by the blocks' modes in d's mask.
std::vector<int16_t> ToWorking(const segtest::DecodedSegment& d) {
    std::vector<int16_t> w(d.coefficients.size(), kSentinel);
    for (size_t k = 0; k < d.coefficients.size() / 64; ++k) {
        const bool mode248 = ((d.mask >> k) & 1u) != 0;
        for (int p = 0; p < 64; ++p) w[64 * k + WorkingPlaceOf(mode248, p)] = d.coefficients[64 * k + p];
    }
    return w;
}

void ExpectSame(const segtest::DecodedSegment& scan, const segtest::DecodedSegment& working) {
    ASSERT_EQ(working.status, scan.status);
    ASSERT_EQ(working.mask, scan.mask);
    ASSERT_EQ(working.coefficients, ToWorking(scan));
}

// Both modes and every scan position: the places are a permutation within the block.
TEST_F(WorkingLayoutDecodeTest, PlacesArePermutationsWithTheDcFirst) {
    for (bool mode248 : {false, true}) {
        std::vector<bool> seen(64, false);
        for (int p = 0; p < 64; ++p) {
            const int w = WorkingPlaceOf(mode248, p);
            ASSERT_TRUE(w >= 0 && w < 64 && !seen[static_cast<size_t>(w)]);
            seen[static_cast<size_t>(w)] = true;
        }
        EXPECT_EQ(WorkingPlaceOf(mode248, 0), 0);
    }
    // 8-8 position 1 is (v 0, h 1), position 2 (v 1, h 0); 2-4-8 position 1 is D00 (row 4).
    EXPECT_EQ(WorkingPlaceOf(false, 1), 8);
    EXPECT_EQ(WorkingPlaceOf(false, 2), 1);
    EXPECT_EQ(WorkingPlaceOf(true, 1), 4);
}

TEST_F(WorkingLayoutDecodeTest, WellFormedSegmentsGiveThePortableValues) {
    std::mt19937 rng(4401);
    for (int rate : {2, 1}) {
        const segtest::SegmentLayout& layout = rate == 2 ? segtest::Layout25() : segtest::Layout50();
        DVVideoSegment portable(rate);
        DVVideoSegment_IntelSSE2 fast(rate);
        for (int iter = 0; iter < 150; ++iter) {
            // Sparse, mid-size and dense blocks (the dense ones spill into other areas).
            const int maxBits = iter % 3 == 0 ? 40 : (iter % 3 == 1 ? 200 : 700);
            const segtest::RandomSegment r = segtest::MakeRandomSegment(rng, layout, 12, maxBits);
            for (int32_t full : {1, 0}) {
                const segtest::DecodedSegment scan =
                    segtest::DecodeCopy(portable, r.packed.bytes, [](size_t) { return kSentinel; }, 0xFFFFFFFFu, full);
                const segtest::DecodedSegment working = DecodeWorking(fast, r.packed.bytes, full);
                ASSERT_EQ(scan.status, kDVOk);
                if (full == 0) {
                    // The portable body runs the spill passes regardless; the own-area pass of the
                    // fast body is compared in the damaged-segment test.
                    continue;
                }
                ExpectSame(scan, working);
            }
        }
    }
}

TEST_F(WorkingLayoutDecodeTest, DamagedAndRandomSegmentsGiveTheFastDecoderValues) {
    std::mt19937 rng(4402);
    for (int rate : {2, 1}) {
        const segtest::SegmentLayout& layout = rate == 2 ? segtest::Layout25() : segtest::Layout50();
        DVVideoSegment_IntelSSE2 fast(rate);
        for (int iter = 0; iter < 600; ++iter) {
            std::vector<uint8_t> bytes;
            if (iter % 4 == 0) {
                bytes.resize(400);
                for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
            } else {
                // A well-formed segment with a few bits flipped or a run of bytes set to ones.
                bytes = segtest::MakeRandomSegment(rng, layout, 12, 600).packed.bytes;
                if (iter % 4 == 1) {
                    const size_t at = rng() % 390;
                    for (size_t i = at; i < at + 1 + rng() % 10; ++i) bytes[i] = 0xFF;
                } else {
                    for (int f = 0; f < 1 + iter % 5; ++f) bytes[rng() % 400] ^= static_cast<uint8_t>(1u << (rng() % 8));
                }
            }
            for (int32_t full : {1, 0}) {
                const segtest::DecodedSegment scan =
                    segtest::DecodeCopy(fast, bytes, [](size_t) { return kSentinel; }, 0xFFFFFFFFu, full);
                ExpectSame(scan, DecodeWorking(fast, bytes, full));
            }
        }
    }
}

TEST_F(WorkingLayoutDecodeTest, OnlyTheFastDecoderClassesDecodeInTheWorkingLayout) {
    struct Replaced : DVVideoSegment_IntelSSE2 {
        Replaced() : DVVideoSegment_IntelSSE2(2) {}
        DVStatus DecodeSegment(const uint8_t*, int16_t*, uint32_t*, int32_t) override { return kDVErrVLD; }
    };
    DVVideoSegment portable(2);
    DVVideoSegment_Intel intel(2);
    DVVideoSegment_IntelSSE2 sse2(2);
    Replaced replaced;
    EXPECT_EQ(WorkingLayoutDecoderOf(nullptr), nullptr);
    EXPECT_EQ(WorkingLayoutDecoderOf(&portable), nullptr);
    EXPECT_EQ(WorkingLayoutDecoderOf(&intel), &intel);
    EXPECT_EQ(WorkingLayoutDecoderOf(&sse2), &sse2);
    EXPECT_EQ(WorkingLayoutDecoderOf(&replaced), nullptr);
}

}  // namespace
