// GoogleTest checks shared by the segment encoder tests: the round trip of an encoded segment
// through the test-side decoder and through the codec's own decoders, against plain quantisation
// or against levels the test gives.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/segment_encode_oracle.h"

namespace segenc_oracle {

struct RoundTripStats {
    int placed = 0;
    int partial = 0;
};

// Quantised level (signed) that the coder must have coded at scan position p (1-63) of block i,
// given the QNO and class read back from the stream.
using GivenLevels = std::function<int(int block, int p, int qno, int cls)>;

// Plain quantisation of the input: sign(c) * (|c| >> s).
inline GivenLevels PlainLevels(const SegmentInput& in) {
    return [&in](int i, int p, int qno, int cls) { return Quantize(in.coef[64 * i + p], qno, cls, p); };
}

// Plain quantisation saturated at 255: sign(c) * min(|c| >> s, 255).
inline GivenLevels SaturatedLevels(const SegmentInput& in) {
    return [&in](int i, int p, int qno, int cls) {
        const int q = Quantize(in.coef[64 * i + p], qno, cls, p);
        return q > 255 ? 255 : (q < -255 ? -255 : q);
    };
}

// Fixture of the tests that code: the segment tables built once.
class SegmentTablesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

inline int Magnitude(int v) { return v < 0 ? -v : v; }

// The block codes a coder holds in its code buffers, decoded by the test-side decoder; each must
// decode completely in exactly its coded length (blockBitCount) and carry the DC clamped.
inline std::vector<DecodedBlock> DecodeCoderBuffers(const DVVideoSegment& coder, const SegmentInput& in) {
    std::vector<DecodedBlock> blocks(in.Blocks());
    for (int i = 0; i < in.Blocks(); ++i) {
        bool ok = false;
        int used = 0;
        blocks[i] = DecodeBlockCode(coder.blockCodeBuffer[i], static_cast<int>(coder.blockBitCount[i]), &ok, &used);
        EXPECT_TRUE(ok) << "block " << i << " does not decode from its code buffer";
        EXPECT_EQ(used, static_cast<int>(coder.blockBitCount[i])) << "block " << i;
        const int dc = in.coef[64 * i];
        EXPECT_EQ(blocks[i].dc, dc < -256 ? -256 : (dc > 255 ? 255 : dc)) << "block " << i;
        EXPECT_EQ(blocks[i].mode, static_cast<int>(in.modes[i])) << "block " << i;
    }
    return blocks;
}

// The given levels of a round trip: what the coder's buffers hold.
inline GivenLevels BufferLevels(const std::vector<DecodedBlock>& decoded) {
    return [&decoded](int i, int p, int, int) { return decoded[i].q[p]; };
}

// True when a decoded block holds sign(c) * min(|c| >> s, 255) of the coefficients c at (qno,
// cls), every coefficient of magnitude below deadZone taken as 0.
inline bool HoldsSaturatedLevels(const DecodedBlock& b, const int16_t* c, int qno, int cls, int deadZone = 0) {
    for (int p = 1; p < 64; ++p) {
        const int v = std::abs(static_cast<int>(c[p])) < deadZone ? 0 : c[p];
        const int q = Quantize(v, qno, cls, p);
        if (b.q[p] != (q > 255 ? 255 : (q < -255 ? -255 : q))) return false;
    }
    return true;
}

// Decodes the segment with the test-side decoder and checks: guards and ID bytes untouched,
// STA 0 and the coder's QNO in every DIF block, the 50 Mb/s unused bytes 00 06, and for every
// block that the stream completes the given level << (s + 6) at every position (oracle and both
// codec decoders), with s from the QNO and class read back from the stream; a block is complete
// exactly when the coder placed all of its code. With largeBlocksClass3, blocks with a large
// coefficient must have been coded with class 3.
inline void ExpectRoundTripLevels(const SegmentOutput& out, const SegmentInput& in, int mbps,
                                  const DVVideoSegment& coder, const GivenLevels& levels,
                                  RoundTripStats* stats = nullptr, bool largeBlocksClass3 = true) {
    ASSERT_TRUE(out.FrameIntact()) << "bytes outside the segment's areas were written";
    const DecodedSegment d = DecodeSegment(out.Dif(), mbps);
    ASSERT_TRUE(d.ok) << d.error;
    const int n = in.blocksPerMacroblock;
    for (int m = 0; m < 5; ++m) {
        EXPECT_EQ(d.sta[m], 0);
        EXPECT_EQ(d.qno[m], coder.macroblock[m].qno) << "macroblock " << m;
        if (mbps == 50) {
            const uint8_t* dif = out.Dif() + 80 * m;
            EXPECT_EQ(dif[18], 0x00);
            EXPECT_EQ(dif[19], 0x06);
            EXPECT_EQ(dif[46], 0x00);
            EXPECT_EQ(dif[47], 0x06);
        }
    }
    // The codec's own decoders (portable and SIMD) on the same DIF blocks.
    const int rate = mbps == 50 ? 1 : 2;
    std::unique_ptr<DVVideoSegment> decoders[2] = {std::make_unique<DVVideoSegment>(rate),
                                                   std::make_unique<DVVideoSegment_IntelSSE2>(rate)};
    int16_t decoded[2][30 * 64] = {};
    for (int k = 0; k < 2; ++k) {
        uint32_t modeMask = 0xFFFFFFFFu;
        const DVStatus st = decoders[k]->DecodeSegment(out.Dif(), decoded[k], &modeMask, 1);
        ASSERT_EQ(st, 0) << (k ? "SIMD" : "portable") << " decoder";
        for (int i = 0; i < 5 * n; ++i) {
            EXPECT_EQ((modeMask >> i) & 1u, in.modes[i]) << "mode bit of block " << i;
        }
    }
    for (int i = 0; i < 5 * n; ++i) {
        const DecodedBlock& b = d.blocks[i];
        const int m = i / n;
        EXPECT_EQ(b.done, coder.blockPlaced[i] != 0) << "block " << i;
        if (!b.done) {
            if (stats) ++stats->partial;
            continue;
        }
        if (stats) ++stats->placed;
        const int16_t* c = in.coef + 64 * i;
        EXPECT_EQ(b.cls, coder.macroblock[m].blockClass[i % n]) << "block " << i;
        if (largeBlocksClass3 && in.largeCounts[2 * i] != 0) {
            EXPECT_EQ(b.cls, 3) << "block " << i;
        }
        EXPECT_EQ(b.mode, static_cast<int>(in.modes[i])) << "block " << i;
        const int dc = c[0] < -256 ? -256 : c[0] > 255 ? 255 : c[0];
        EXPECT_EQ(b.dc * 64, dc * 64) << "block " << i;
        for (int k = 0; k < 2; ++k) EXPECT_EQ(decoded[k][64 * i], dc * 64) << "DC of block " << i;
        for (int p = 1; p < 64; ++p) {
            const int s = QuantShift(d.qno[m], b.cls, p);
            const int expected = levels(i, p, d.qno[m], b.cls) * (1 << (s + 6));
            const int got = b.q[p] * (1 << (s + 6));
            if (got != expected) {
                ADD_FAILURE() << "block " << i << " position " << p << ": got " << got
                              << ", expected " << expected << " (c " << c[p] << ", s " << s << ")";
                return;
            }
            for (int k = 0; k < 2; ++k) {
                if (decoded[k][64 * i + p] != expected) {
                    ADD_FAILURE() << (k ? "SIMD" : "portable") << " decoder, block " << i
                                  << " position " << p << ": got " << decoded[k][64 * i + p]
                                  << ", expected " << expected;
                    return;
                }
            }
        }
    }
}

// The round trip against plain quantisation sign(c) * ((|c| >> s) << s) << 6, large blocks in
// class 3: what the live encoders code.
inline void ExpectRoundTrip(const SegmentOutput& out, const SegmentInput& in, int mbps,
                            const DVVideoSegment& coder, RoundTripStats* stats = nullptr) {
    ExpectRoundTripLevels(out, in, mbps, coder, PlainLevels(in), stats, true);
}

}  // namespace segenc_oracle
