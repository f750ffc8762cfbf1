/*
 * Rebuilds the expected contents of a DIF frame from its layout rules and compares the buffer with
 * them, stopping at the first mismatch. The size is checked first, since the walk through
 * channels, sequences and blocks indexes the buffer without further bounds checks. Each block's
 * position fixes its three ID bytes and a table of expected payload bytes, and a failure reports
 * that position with both values. Video payload is compared only on request, and then only at the
 * placeholder's fixed bytes.
 */
#include "engine_dif_checks.h"

#include <string>

namespace enginetest {

// A sequence is 150 blocks of 80 bytes, 12000 in total, so 10 sequences give 120000 and 12 give
// 144000; a second channel doubles that.
size_t ExpectedFrameBytes(int system, bool fifty) {
    return static_cast<size_t>(system == 1 ? 120000 : 144000) * (fifty ? 2 : 1);
}

namespace {

std::string At(int c, int s, int b, int byte) {
    return "channel " + std::to_string(c) + " seq " + std::to_string(s) + " block " +
           std::to_string(b) + " byte " + std::to_string(byte);
}

}  // namespace

::testing::AssertionResult CheckDifFrame(const uint8_t* frame, size_t bytes, DifVariant v,
                                         bool checkVideoPlaceholder) {
    const int n = v.system == 1 ? 10 : 12;
    const int channels = v.fifty ? 2 : 1;
    if (bytes != ExpectedFrameBytes(v.system, v.fifty)) {
        return ::testing::AssertionFailure() << "frame bytes " << bytes;
    }
    auto fail = [&](int c, int s, int b, int byte, int got, int want) {
        return ::testing::AssertionFailure()
               << At(c, s, b, byte) << ": got 0x" << std::hex << got << " want 0x" << want;
    };
    for (int c = 0; c < channels; ++c) {
        for (int s = 0; s < n; ++s) {
            // Both counters restart with each sequence and must advance in block order: block 6 is
            // audio 0, blocks 7 to 21 are video 0 to 14, and block 22 is audio 1.
            int audio = 0, video = 0;
            for (int b = 0; b < 150; ++b) {
                const uint8_t* blk = frame + (static_cast<size_t>(c * n + s) * 150 + b) * 80;
                int sct, dbn;
                if (b == 0) { sct = 0; dbn = 0; }
                else if (b < 3) { sct = 1; dbn = b - 1; }
                else if (b < 6) { sct = 2; dbn = b - 3; }
                else if ((b - 6) % 16 == 0) { sct = 3; dbn = audio++; }
                else { sct = 4; dbn = video++; }
                // Sequence 3 of channel 1 gives 48 + 8 + 7 = 0x3F in the second byte.
                const int id[3] = {sct * 32 + 0x1F, s * 16 + c * 8 + 7, dbn};
                for (int i = 0; i < 3; ++i) {
                    if (blk[i] != id[i]) return fail(c, s, b, i, blk[i], id[i]);
                }
                // Expected payload (-1 = not checked).
                int want[80];
                // Bytes that no case below overwrites must be 0xFF, which is the whole check for
                // an audio payload.
                for (int i = 3; i < 80; ++i) want[i] = 0xFF;
                const bool firstHalf = s < n / 2;
                switch (sct) {
                    case 0:
                        want[3] = v.system == 1 ? 0x3F : 0xBF;
                        want[4] = v.apt ? 0x69 : 0xF8;
                        want[5] = want[6] = want[7] = v.apt ? 0x79 : 0x78;
                        break;
                    case 1:
                        // Six 8-byte groups start at byte 3, and j continues across the two
                        // blocks, 0 to 5 and then 6 to 11. In the first half of the sequences an
                        // ordinary group starts with 0x80 | 0x70 = 0xF0.
                        for (int k = 0; k < 6; ++k) {
                            const int j = 6 * dbn + k;
                            const bool special = j == 0 || j == 6 || j == 11;
                            want[3 + 8 * k] = (firstHalf ? 0x80 : 0) |
                                              (special ? (v.apt ? 0x10 : 0x00) : 0x70);
                            want[4 + 8 * k] = j;
                        }
                        break;
                    case 2: {
                        const int vs3 = (v.system == 1 ? 0xC0 : 0xE0) | (v.fifty ? 4 : 0);
                        const int vsc3 = v.system == 1 ? 0xFC : 0xFD;
                        int at = -1;
                        // Odd sequences carry the ten-byte pack in block 3 from byte 3, even ones
                        // in block 5 from byte 48.
                        if ((s & 1) && dbn == 0) at = 3;
                        if (!(s & 1) && dbn == 2) at = 48;
                        if (at >= 0) {
                            const int pack[10] = {0x60, 0xFF, 0xFF, vs3, 0xFF,
                                                  0x61, 0x3F, 0xC8, vsc3, 0xFF};
                            for (int i = 0; i < 10; ++i) want[at + i] = pack[i];
                        }
                        break;
                    }
                    case 3:
                        break;
                    case 4:
                        // -1 exempts a byte, so real video data passes whatever its content.
                        for (int i = 3; i < 80; ++i) want[i] = -1;
                        if (checkVideoPlaceholder) {
                            want[3] = 0x08;
                            const int luma[5] = {0x8F, 0x03, 0x49, 0x0D, 0x00};
                            for (int a = 0; a < 4; ++a)
                                for (int i = 0; i < 5; ++i) want[4 + 14 * a + i] = luma[i];
                            const int c1[5] = {0x00, 0x13, 0x49, 0x0D, 0x00};
                            const int c2[5] = {0x00, 0x23, 0x49, 0x0D, 0x00};
                            for (int i = 0; i < 5; ++i) {
                                want[60 + i] = c1[i];
                                want[70 + i] = c2[i];
                            }
                        }
                        break;
                }
                for (int i = 3; i < 80; ++i) {
                    if (want[i] >= 0 && blk[i] != want[i]) return fail(c, s, b, i, blk[i], want[i]);
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace enginetest
