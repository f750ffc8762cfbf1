// Robustness of both decoder bodies on random and damaged segments: every answer is 0 or a DV
// error, and (under the sanitizer build) nothing outside the five DIF blocks is read and
// nothing outside the coefficient blocks is written.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/support/segment_bitwriter.h"

namespace {

class SegmentDecodeRobustTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }

    // Decodes from exact-size heap buffers and checks the answer.
    static void DecodeChecked(DVVideoSegment& coder, const std::vector<uint8_t>& bytes,
                              int32_t fullDecode) {
        std::unique_ptr<uint8_t[]> segment(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), segment.get());
        const size_t count = static_cast<size_t>(5 * coder.blocksPerMacroblock * 64);
        std::unique_ptr<int16_t[]> coefficients(new int16_t[count]());
        uint32_t mask = 0;
        const DVStatus st = coder.DecodeSegment(segment.get(), coefficients.get(), &mask, fullDecode);
        ASSERT_TRUE(st == kDVOk || st == kDVErrVLD) << st;
        ASSERT_EQ(mask >> (5 * coder.blocksPerMacroblock), 0u);
    }

    static std::vector<std::unique_ptr<DVVideoSegment>> Coders() {
        std::vector<std::unique_ptr<DVVideoSegment>> v;
        for (int32_t rate : {2, 1}) {
            v.push_back(std::make_unique<DVVideoSegment>(rate));
            v.push_back(std::make_unique<DVVideoSegment_IntelSSE2>(rate));
        }
        return v;
    }
};

TEST_F(SegmentDecodeRobustTest, RandomBytes) {
    std::mt19937 rng(51);
    auto coders = Coders();
    for (int iter = 0; iter < 1500; ++iter) {
        std::vector<uint8_t> bytes(400);
        // Mixtures of plain noise, runs of ones (escapes) and of zeros (short codes).
        const int flavour = iter % 3;
        for (uint8_t& b : bytes) {
            const uint32_t r = rng();
            b = static_cast<uint8_t>(flavour == 0 ? r : flavour == 1 ? (r | (r >> 8)) : (r & (r >> 8)));
        }
        for (auto& c : coders) {
            DecodeChecked(*c, bytes, 1);
            DecodeChecked(*c, bytes, 0);
        }
    }
}

TEST_F(SegmentDecodeRobustTest, BitFlippedWellFormedSegments) {
    std::mt19937 rng(52);
    auto coders = Coders();
    for (int iter = 0; iter < 300; ++iter) {
        const segtest::SegmentLayout& layout = (iter & 1) ? segtest::Layout50() : segtest::Layout25();
        const segtest::RandomSegment r =
            segtest::MakeRandomSegment(rng, layout, 16, 40 + static_cast<int>(rng() % 500));
        for (int flips = 1; flips <= 8; flips *= 2) {
            std::vector<uint8_t> bytes = r.packed.bytes;
            for (int f = 0; f < flips; ++f) {
                const uint32_t bit = rng() % (400 * 8);
                bytes[bit >> 3] ^= static_cast<uint8_t>(0x80u >> (bit & 7));
            }
            for (auto& c : coders) {
                if (c->rateCode != layout.rateCode) continue;
                DecodeChecked(*c, bytes, 1);
                DecodeChecked(*c, bytes, 0);
            }
        }
    }
}

}  // namespace
