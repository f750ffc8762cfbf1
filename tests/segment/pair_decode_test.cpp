// The window tables decide a code by its own bits, the two-code decode table against them, and
// the fast decoder on blocks made of the short codes it takes two at a time: runs of them up to
// scan position 63, codes that end exactly at the end of an area, codes straddling area ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "dv/segment/vlc_tables.h"
#include "tests/support/segment_bitwriter.h"
#include "tests/support/segment_decode_copy.h"

namespace {

using segtest::BitString;
using segtest::SegmentLayout;
using segtest::TestBlock;

constexpr int16_t kSentinel = 0x5A5A;

struct WindowCode {
    bool tableCode;  // a short or long code of the window tables (no escape, no end of block)
    bool endOfBlock;
    int length;
    int run;
    int amplitude;
};

// The code at the top of a 16-bit window by the window tables' reader rule.
WindowCode WindowTablesCode(uint32_t w) {
    if (w >= 0xFC00u) return {false, false, 0, 0, 0};
    const VLCWindowEntry& e = w < 0xF000u ? VLCDecodeLUT.VLCShortCodeEntries[w >> 7]
                                          : VLCDecodeLUT.VLCLongCodeEntries[(w >> 3) & 0x1FFu];
    const bool eob = e.length == 4 && e.amplitude == 127;
    return {e.length != 0 && !eob, eob, e.length, e.run, e.amplitude};
}

class PairDecodeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

// The fast decoder reads windows that run on past an area into whatever bytes follow it: every
// window must hold a code (or an escape), decided by the code's own bits alone, so that a code
// cut by the end of an area is carried whatever bits come after the cut.
TEST_F(PairDecodeTest, EveryWindowHoldsACodeDecidedByItsOwnBits) {
    for (uint32_t w = 0; w < 0x10000u; ++w) {
        if (w >= 0xFC00u) continue;  // escapes: 13 or 16 bits by the reader rule
        const WindowCode c = WindowTablesCode(w);
        ASSERT_TRUE(c.tableCode || c.endOfBlock) << std::hex << w;
        ASSERT_GE(c.length, 2);
        ASSERT_LE(c.length, 16);
        const uint32_t tail = 0xFFFFu >> c.length;  // bits after the code
        for (const uint32_t other : {w & ~tail, w | tail, w ^ tail}) {
            const WindowCode d = WindowTablesCode(other);
            ASSERT_EQ(d.length, c.length) << std::hex << w << " " << other;
            ASSERT_EQ(d.run, c.run);
            ASSERT_EQ(d.amplitude, c.amplitude);
        }
    }
}

// Every entry holds the first code of its index bits when it lies whole within them (none for
// end of block and escapes), and the code after it when that one also does and is a table code.
TEST_F(PairDecodeTest, TableAgreesWithTheWindowTables) {
    constexpr int n = kVLCPairIndexBits;
    int pairs = 0;
    for (uint32_t v = 0; v < (1u << n); ++v) {
        SCOPED_TRACE(v);
        const VLCPairEntry& e = VLCPairDecodeLUT.entries[v];
        const uint32_t w = v << (16 - n);  // bits past the index are zeros
        const WindowCode first = WindowTablesCode(w);
        if (!first.tableCode || first.length > n) {
            EXPECT_EQ(e.length, 0);
            EXPECT_EQ(e.count, 0);
            continue;
        }
        const WindowCode second = WindowTablesCode((w << first.length) & 0xFFFFu);
        EXPECT_EQ(e.run, first.run);
        EXPECT_EQ(e.amplitude, first.amplitude);
        if (second.tableCode && first.length + second.length <= n) {
            ++pairs;
            EXPECT_EQ(e.count, 2);
            EXPECT_EQ(e.length, first.length + second.length);
            EXPECT_EQ(e.last, first.run + 1 + second.run);
            EXPECT_EQ(e.amplitude2, second.amplitude);
        } else {
            EXPECT_EQ(e.count, 1);
            EXPECT_EQ(e.length, first.length);
            EXPECT_EQ(e.last, first.run);
            EXPECT_EQ(e.amplitude2, first.amplitude);
        }
    }
    EXPECT_GT(pairs, (1 << n) / 3);  // many windows hold two codes
}

// A block of short codes (runs 0-2, magnitudes 1-4, the odd long code or escape) until scan
// position `until` (at most 63) is reached exactly; no end of block when endOfBlock is false.
TestBlock DenseBlock(std::mt19937& rng, int until, bool endOfBlock) {
    TestBlock b;
    b.dc = static_cast<int>(rng() % 512) - 256;
    b.dctMode = static_cast<int>(rng() % 2);
    b.blockClass = static_cast<int>(rng() % 4);
    b.endOfBlock = endOfBlock;
    int position = 1;
    while (position <= until) {
        int run = static_cast<int>(rng() % 3);
        int magnitude = 1 + static_cast<int>(rng() % 4);
        if (rng() % 16 == 0) magnitude = 5 + static_cast<int>(rng() % 60);  // long or escape
        run = std::min(run, until - position);
        if (run > 0 && !segtest::HasOwnCode(run, magnitude)) magnitude = 1;
        b.terms.push_back({run, rng() % 2 ? magnitude : -magnitude});
        position += run + 1;
    }
    return b;
}

using Decoded = segtest::DecodedSegment;

Decoded Decode(DVVideoSegment& coder, const std::vector<uint8_t>& bytes) {
    return segtest::DecodeCopy(coder, bytes, [](size_t) { return kSentinel; }, 0);
}

// Segments of dense blocks: the model's values, and the portable body's answer in full. Some
// blocks are cut so that their code ends exactly at the end of their own area (or one to three
// bits short or past it); some run to position 63 and stop there without end of block.
TEST_F(PairDecodeTest, DenseShortCodeSegmentsMatchTheModelAndThePortableBody) {
    std::mt19937 rng(44);
    for (const SegmentLayout* layout : {&segtest::Layout25(), &segtest::Layout50()}) {
        const int n = layout->blocksPerMacroblock;
        DVVideoSegment portable(layout->rateCode);
        DVVideoSegment_IntelSSE2 fast(layout->rateCode);
        for (int iter = 0; iter < 120; ++iter) {
            std::vector<TestBlock> blocks;
            std::vector<BitString> codes;
            for (int k = 0; k < 5 * n; ++k) {
                const int capacity = layout->areaCapacity[k % n];
                TestBlock b;
                const uint32_t kind = rng() % 4;
                if (kind == 0) {  // code length near the area's end
                    const int want = capacity - 3 + static_cast<int>(rng() % 7);
                    for (int tries = 0; tries < 200; ++tries) {
                        b = DenseBlock(rng, 1 + static_cast<int>(rng() % 40), true);
                        if (segtest::BlockCode(b).size() == want) break;
                    }
                } else if (kind == 1) {
                    b = DenseBlock(rng, 63, true);
                } else {
                    b = DenseBlock(rng, 1 + static_cast<int>(rng() % 63), true);
                }
                blocks.push_back(b);
                codes.push_back(segtest::BlockCode(b));
            }
            int qno[5], sta[5];
            for (int m = 0; m < 5; ++m) {
                qno[m] = static_cast<int>(rng() % 16);
                sta[m] = 0;
            }
            std::vector<uint8_t> background(segtest::kSegmentBytes);
            for (uint8_t& byte : background) byte = static_cast<uint8_t>(rng());
            const segtest::PackedSegment packed =
                segtest::PackSegment(*layout, codes, qno, sta, background);

            const Decoded a = Decode(portable, packed.bytes);
            const Decoded d = Decode(fast, packed.bytes);
            ASSERT_EQ(d.status, a.status) << "iteration " << iter;
            ASSERT_EQ(d.mask, a.mask);
            ASSERT_EQ(d.coefficients, a.coefficients) << "iteration " << iter;
            if (a.status != kDVOk) continue;
            for (int k = 0; k < 5 * n; ++k) {
                const size_t kk = static_cast<size_t>(k);
                if (!blocks[kk].endOfBlock) continue;  // the model wants an end of block
                const int placed = packed.placed[kk] ? -1 : packed.bitsPlaced[kk];
                const segtest::ExpectedBlock e = segtest::ExpectedDecode(blocks[kk], qno[k / n], placed);
                for (int p = 0; p < 64; ++p) {
                    const int16_t want = e.written[p] ? e.coefficient[p] : kSentinel;
                    ASSERT_EQ(d.coefficients[64 * kk + static_cast<size_t>(p)], want)
                        << "iteration " << iter << " block " << k << " position " << p;
                }
            }
        }
    }
}

}  // namespace
