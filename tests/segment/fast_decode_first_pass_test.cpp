// The fast decoder's own-area pass: the long-code and run-escape table against the window
// tables' reader rule, and flat blocks (end of block as the first code, finished before any
// code look-up) among dense ones that spill into their free bits, in both layouts and both
// decode modes, against the portable decoder and the block model.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_decode_working.h"
#include "dv/segment/video_segment.h"
#include "dv/segment/vlc_tables.h"
#include "tests/support/segment_bitwriter.h"
#include "tests/support/segment_decode_copy.h"

namespace {

using segtest::BitString;
using segtest::SegmentLayout;
using segtest::TestBlock;

constexpr int16_t kSentinel = 0x5A5A;

class FastDecodeFirstPassTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

// Windows 1111 + nine bits below the amplitude escape: the long entries of the window tables
// (built from the parsed code table at start-up), then the run escapes 1111110 + six run bits.
TEST_F(FastDecodeFirstPassTest, LongRunTableFollowsTheReaderRule) {
    for (uint32_t i = 0; i < static_cast<uint32_t>(kVLCLongRunTableSize); ++i) {
        const VLCWindowEntry& e = VLCLongRunDecodeLUT.entries[i];
        VLCWindowEntry want{13, static_cast<uint8_t>(i & 63u), 0};
        if (i < static_cast<uint32_t>(kVLCLongTableSize)) {
            want = VLCDecodeLUT.VLCLongCodeEntries[i];
            ASSERT_NE(want.length, 0) << i;  // every long window holds a code
        }
        ASSERT_EQ(e.length, want.length) << i;
        ASSERT_EQ(e.run, want.run) << i;
        ASSERT_EQ(e.amplitude, want.amplitude) << i;
    }
}

segtest::DecodedSegment DecodeWorking(const DVVideoSegment_Intel& coder, const std::vector<uint8_t>& bytes,
                                      int32_t fullDecode) {
    const std::vector<uint8_t> segment(bytes);
    segtest::DecodedSegment d;
    d.coefficients.assign(static_cast<size_t>(5 * coder.blocksPerMacroblock * 64), kSentinel);
    d.mask = 0xFFFFFFFFu;
    d.status = DecodeSegmentInWorkingLayout(coder, segment.data(), d.coefficients.data(), &d.mask, fullDecode);
    return d;
}

// Segments where each block is flat (header and end of block) with a chance of one in two, one
// in eight or seven in eight; the others are dense and spill into the flat blocks' free bits
// right after their end of block. Flat blocks hold their DC alone in either decode mode.
TEST_F(FastDecodeFirstPassTest, FlatBlocksAmongDenseOnesGiveThePortableAndModelValues) {
    std::mt19937 rng(4403);
    for (const SegmentLayout* layout : {&segtest::Layout25(), &segtest::Layout50()}) {
        const int n = layout->blocksPerMacroblock;
        DVVideoSegment portable(layout->rateCode);
        DVVideoSegment_IntelSSE2 fast(layout->rateCode);
        for (int iter = 0; iter < 120; ++iter) {
            const uint32_t flatIn8 = iter % 3 == 0 ? 4u : (iter % 3 == 1 ? 1u : 7u);
            std::vector<TestBlock> blocks;
            std::vector<BitString> codes;
            for (int k = 0; k < 5 * n; ++k) {
                TestBlock b;
                if (rng() % 8 < flatIn8) {
                    b.dc = static_cast<int>(rng() % 512) - 256;
                    b.dctMode = static_cast<int>(rng() & 1u);
                    b.blockClass = static_cast<int>(rng() % 4);
                } else {
                    b = segtest::RandomBlock(rng, 60 + static_cast<int>(rng() % 500));
                }
                blocks.push_back(b);
                codes.push_back(segtest::BlockCode(b));
            }
            int qno[5];
            const int sta[5] = {};
            for (int& q : qno) q = static_cast<int>(rng() % 16);
            std::vector<uint8_t> background(segtest::kSegmentBytes);
            std::generate(background.begin(), background.end(), [&] { return static_cast<uint8_t>(rng()); });
            const segtest::PackedSegment packed = segtest::PackSegment(*layout, codes, qno, sta, background);

            const segtest::DecodedSegment want =
                segtest::DecodeCopy(portable, packed.bytes, [](size_t) { return kSentinel; }, 0xFFFFFFFFu);
            ASSERT_EQ(want.status, kDVOk);
            for (int32_t full : {1, 0}) {
                const segtest::DecodedSegment scan =
                    segtest::DecodeCopy(fast, packed.bytes, [](size_t) { return kSentinel; }, 0xFFFFFFFFu, full);
                const segtest::DecodedSegment working = DecodeWorking(fast, packed.bytes, full);
                ASSERT_EQ(scan.status, kDVOk);
                ASSERT_EQ(scan.mask, want.mask);
                ASSERT_EQ(working.status, kDVOk);
                ASSERT_EQ(working.mask, want.mask);
                if (full == 1) {
                    ASSERT_EQ(scan.coefficients, want.coefficients) << "iteration " << iter;
                }
                for (int k = 0; k < 5 * n; ++k) {
                    const size_t kk = static_cast<size_t>(k);
                    const bool mode248 = ((want.mask >> k) & 1u) != 0;
                    if (full == 1) {
                        for (int p = 0; p < 64; ++p) {
                            ASSERT_EQ(working.coefficients[64 * kk + static_cast<size_t>(WorkingPlaceOf(mode248, p))],
                                      want.coefficients[64 * kk + static_cast<size_t>(p)])
                                << "iteration " << iter << " block " << k << " position " << p;
                        }
                    }
                    if (!blocks[kk].terms.empty()) continue;
                    const segtest::ExpectedBlock e = segtest::ExpectedDecode(blocks[kk], qno[k / n]);
                    ASSERT_TRUE(e.done);
                    for (int p = 0; p < 64; ++p) {
                        const int16_t v = e.written[p] ? e.coefficient[p] : kSentinel;
                        ASSERT_EQ(scan.coefficients[64 * kk + static_cast<size_t>(p)], v) << "block " << k;
                        ASSERT_EQ(working.coefficients[64 * kk + static_cast<size_t>(WorkingPlaceOf(mode248, p))], v)
                            << "block " << k;
                    }
                }
            }
        }
    }
}

}  // namespace
