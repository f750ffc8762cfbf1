/*
 * Builds a DV frame filled with placeholder content. BuildFrame sets the geometry, allocates one
 * payload buffer per section kind, fills each, and lets AssembleFrame interleave them into DIF
 * blocks with three ID bytes in front of each payload. The buffers are members kept between calls
 * and reused until SetGeometry sees a different geometry and frees them. The order matters:
 * geometry decides the buffer sizes, and the fill methods return without effect while their buffer
 * is null.
 */
#include "dv/engine/dif_frame_builder.h"

#include <cstring>
#include <new>

namespace {

// Section code of the block at position b (0-149) of a DIF sequence.
int32_t KindOfPosition(int32_t b) {
    if (b == 0) return DIFFrameBuilder::kSectionHeader;
    if (b <= 2) return DIFFrameBuilder::kSectionSubcode;
    if (b <= 5) return DIFFrameBuilder::kSectionVaux;
    // Audio falls on positions 6, 22 and so on up to 134, nine in all, each followed by 15 video
    // blocks, which makes 135.
    if ((b - 6) % 16 == 0) return DIFFrameBuilder::kSectionAudio;
    return DIFFrameBuilder::kSectionVideo;
}

bool KnownSection(int32_t code) {
    return code == DIFFrameBuilder::kSectionHeader || code == DIFFrameBuilder::kSectionSubcode ||
           code == DIFFrameBuilder::kSectionVaux || code == DIFFrameBuilder::kSectionAudio ||
           code == DIFFrameBuilder::kSectionVideo;
}

// Superblock row offset and column of macroblock p of a video segment (DV shuffle).
constexpr uint8_t kShuffleRowOffset[5] = {2, 6, 8, 0, 4};
constexpr uint8_t kShuffleColumn[5] = {2, 1, 3, 0, 4};

// Placeholder macroblock written over every video block (block bytes, ID bytes included).
constexpr uint8_t kLumaAreaStart[5] = {0x8F, 0x03, 0x49, 0x0D, 0x00};
constexpr uint8_t kChromaArea1Start[5] = {0x00, 0x13, 0x49, 0x0D, 0x00};
constexpr uint8_t kChromaArea2Start[5] = {0x00, 0x23, 0x49, 0x0D, 0x00};

}  // namespace

// System 1 has 10 sequences of 150 blocks of 80 bytes, 120000 in total; any other value counts as
// 12 sequences, 144000 bytes. The 50 Mbps form has two channels and so doubles this.
int32_t DIFFrameBytes(int32_t videoSystem, bool fiftyMbps) {
    const int32_t base = videoSystem == 1 ? 120000 : 144000;
    return fiftyMbps ? 2 * base : base;
}

DIFFrameBuilder::DIFFrameBuilder() = default;

DIFFrameBuilder::~DIFFrameBuilder() {
    // Arrays returned by BuildFrame are not in this list; they belong to the caller.
    uint8_t** buffers[] = {&frame,       &headerSection, &subcodeSection, &vauxSection,
                           &audioSection, &videoSection,  &shuffleMap};
    for (uint8_t** b : buffers) {
        delete[] *b;
        *b = nullptr;
    }
    frameBytes = -1;
    sequences = -1;
    videoSystem = 0;
}

// The counts add up to the 150 positions that KindOfPosition assigns and must agree with it, since
// AssembleFrame takes one payload for each position.
int32_t DIFFrameBuilder::BlocksPerSequence(int32_t sectionCode) {
    switch (sectionCode) {
        case kSectionHeader: return 1;
        case kSectionSubcode: return 2;
        case kSectionVaux: return 3;
        case kSectionAudio: return 9;
        case kSectionVideo: return 135;
        default: return 0;
    }
}

uint8_t** DIFFrameBuilder::SectionSlot(int32_t sectionCode) {
    switch (sectionCode) {
        case kSectionHeader: return &headerSection;
        case kSectionSubcode: return &subcodeSection;
        case kSectionVaux: return &vauxSection;
        case kSectionAudio: return &audioSection;
        case kSectionVideo: return &videoSection;
        default: return nullptr;
    }
}

// Gives 0 for an unknown section code or before a geometry is set, which AllocateSection treats as
// failure.
int32_t DIFFrameBuilder::SectionBytes(int32_t sectionCode) const {
    if (sequences <= 0 || channels <= 0) return 0;
    return payloadBytes * BlocksPerSequence(sectionCode) * sequences * channels;
}

void DIFFrameBuilder::SetGeometry(int32_t system, uint8_t fiftyMbps) {
    const int32_t newSequences = system == 1 ? 10 : 12;
    const int32_t newChannels = fiftyMbps ? 2 : 1;
    // The numbers of sequences and channels alone decide the buffer sizes, so with both unchanged
    // the existing buffers still fit and are kept.
    if (newSequences != sequences || newChannels != channels) {
        // Buffers sized for another geometry would be too small: start again.
        uint8_t** buffers[] = {&frame,       &headerSection, &subcodeSection, &vauxSection,
                               &audioSection, &videoSection,  &shuffleMap};
        for (uint8_t** b : buffers) {
            delete[] *b;
            *b = nullptr;
        }
    }
    videoSystem = system == 1 ? 1 : 2;
    sequences = videoSystem == 1 ? 10 : 12;
    channels = fiftyMbps ? 2 : 1;
    frameBytes = DIFFrameBytes(videoSystem, fiftyMbps != 0);
}

int32_t DIFFrameBuilder::AllocateSection(int32_t sectionCode) {
    uint8_t** slot = SectionSlot(sectionCode);
    if (slot == nullptr) return 0;
    // An existing buffer is reused with its old content. Its size is right only because
    // SetGeometry frees the buffers on a change, and the fill methods then rewrite it.
    if (*slot != nullptr) return 1;
    const int32_t bytes = SectionBytes(sectionCode);
    if (bytes <= 0) return 0;
    *slot = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
    return *slot != nullptr ? 1 : 0;
}

void DIFFrameBuilder::FillHeaderSection(uint8_t aptFlag) {
    if (headerSection == nullptr) return;
    const bool apt = aptFlag != 0;
    uint8_t* p = headerSection;
    for (int32_t i = 0; i < sequences * channels; ++i, p += payloadBytes) {
        // Bytes not set below stay 0xFF. Offsets in the section buffers count from the payload,
        // without the three ID bytes.
        std::memset(p, 0xFF, static_cast<size_t>(payloadBytes));
        p[0] = videoSystem == 1 ? 0x3F : 0xBF;  // DSF
        p[1] = apt ? 0x69 : 0xF8;               // APT
        p[2] = p[3] = p[4] = apt ? 0x79 : 0x78;  // TF1..3, AP1..3
    }
}

void DIFFrameBuilder::FillSubcodeSection(uint8_t aptFlag, int32_t v) {
    if (subcodeSection == nullptr) return;
    const bool apt = aptFlag != 0;
    uint8_t* p = subcodeSection;
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t s = 0; s < sequences; ++s) {
            const bool firstHalf = s < sequences / 2;
            for (int32_t h = 0; h < 2; ++h, p += payloadBytes) {
                std::memset(p, 0xFF, static_cast<size_t>(payloadBytes));
                for (int32_t k = 0; k < 6; ++k) {
                    // Numbers the 12 entries of a sequence across its two blocks: entry 2 of the
                    // second block is 8. Each entry takes eight bytes, two of ID and six left at
                    // 0xFF.
                    const int32_t j = 6 * h + k;
                    uint8_t id0 = (j == 0 || j == 6 || j == 11) ? (apt ? 0x10 : 0x00) : 0x70;
                    // The top bit marks the first half of the sequences, 0 to 4 of 10 or 0 to 5 of
                    // 12.
                    if (firstHalf) id0 |= 0x80;
                    uint8_t id1 = static_cast<uint8_t>(j);
                    if (j == 0 || j == 3 || j == 6 || j == 9) {
                        // v goes into the high four bits, which j leaves free: v = 1 and j = 3
                        // give 0x13. Anything above 15 loses its upper bits in the cast.
                        id1 = static_cast<uint8_t>(id1 + 16 * v);
                    }
                    p[8 * k] = id0;
                    p[8 * k + 1] = id1;
                }
            }
        }
    }
}

// Writes exactly five bytes to out. Only the fourth varies: system 2 at 50 Mbps gives 0xE0 | 0x04
// = 0xE4.
void DIFFrameBuilder::MakeVSPack(uint8_t* out, uint8_t fiftyMbps) const {
    out[0] = 0x60;
    out[1] = 0xFF;
    out[2] = 0xFF;
    uint8_t b3 = videoSystem == 1 ? 0xC0 : 0xE0;
    if (fiftyMbps) b3 |= 0x04;
    out[3] = b3;
    out[4] = 0xFF;
}

void DIFFrameBuilder::FillVauxSection(uint8_t fiftyMbps) {
    if (vauxSection == nullptr) return;
    uint8_t vs[5];
    MakeVSPack(vs, fiftyMbps);
    const uint8_t vsc[5] = {0x61, 0x3F, 0xC8, static_cast<uint8_t>(videoSystem == 1 ? 0xFC : 0xFD),
                            0xFF};
    uint8_t* p = vauxSection;
    for (int32_t c = 0; c < channels; ++c) {
        // The three VAUX payloads of a sequence lie next to each other, in the order AssembleFrame
        // takes them. A payload holds 15 packs of five bytes, so pack 39 is pack 9 of block 2, at
        // byte 45.
        for (int32_t s = 0; s < sequences; ++s, p += 3 * payloadBytes) {
            std::memset(p, 0xFF, static_cast<size_t>(3 * payloadBytes));
            // Odd sequences: packs 0 and 1 of VAUX block 0; even ones: packs 39 and 40
            // (block 2, payload bytes 45 to 54).
            uint8_t* at = (s & 1) ? p : p + 2 * payloadBytes + 45;
            std::memcpy(at, vs, 5);
            std::memcpy(at + 5, vsc, 5);
        }
    }
}

void DIFFrameBuilder::FillAudioSection() {
    if (audioSection == nullptr) return;
    std::memset(audioSection, 0xFF, static_cast<size_t>(SectionBytes(kSectionAudio)));
}

int32_t DIFFrameBuilder::BuildShuffleMap() {
    if (sequences != 10 && sequences != 12) return 0;
    delete[] shuffleMap;
    // Three bytes for each of 27 * 5 macroblocks make 405 per sequence: row, column and k. The row
    // wraps around the frame, so s = 9 with offset 6 gives 15 % 10 = 5.
    shuffleMap = new (std::nothrow) uint8_t[static_cast<size_t>(sequences) * 405];
    if (shuffleMap == nullptr) return 0;
    uint8_t* p = shuffleMap;
    for (int32_t s = 0; s < sequences; ++s) {
        for (int32_t k = 0; k < 27; ++k) {
            for (int32_t m = 0; m < 5; ++m) {
                *p++ = static_cast<uint8_t>((s + kShuffleRowOffset[m]) % sequences);
                *p++ = kShuffleColumn[m];
                *p++ = static_cast<uint8_t>(k);
            }
        }
    }
    return 1;
}

void DIFFrameBuilder::FillVideoSection() {
    if (videoSection == nullptr) return;
    // Laid out as a whole block so that offsets include the ID bytes; the copy below starts at
    // byte 3, so block[3] becomes payload byte 0.
    uint8_t block[80];
    std::memset(block, kVideoFiller, sizeof block);
    block[3] = 0x08;
    // The four luma areas start at 4, 18, 32 and 46, 14 bytes each, and the two chroma areas at 60
    // and 70, 10 bytes each, ending at 80. Five bytes open each area and the rest keeps the
    // filler.
    for (int area = 0; area < 4; ++area) std::memcpy(block + 4 + 14 * area, kLumaAreaStart, 5);
    std::memcpy(block + 60, kChromaArea1Start, 5);
    std::memcpy(block + 70, kChromaArea2Start, 5);
    const int32_t count = 135 * sequences * channels;
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(videoSection + static_cast<size_t>(i) * payloadBytes, block + 3,
                    static_cast<size_t>(payloadBytes));
    }
}

// Writes only blocks of the listed kinds; other blocks keep what frame already holds. The order of
// the codes has no effect, because KindOfPosition fixes the place of each block. An unknown code
// returns 0 before any block is written.
int32_t DIFFrameBuilder::AssembleFrame(const int32_t* sectionCodes, int32_t count) {
    if (frameBytes <= 0 || sequences <= 0 || channels <= 0) return 0;
    if (frame == nullptr) {
        frame = new (std::nothrow) uint8_t[static_cast<size_t>(frameBytes)];
        if (frame == nullptr) return 0;
    }
    bool listed[5] = {false, false, false, false, false};
    for (int32_t i = 0; i < count; ++i) {
        if (sectionCodes == nullptr || !KnownSection(sectionCodes[i])) return 0;
        // The KnownSection test must come first, since the code divided by 32 is an index into
        // five entries.
        listed[sectionCodes[i] / 32] = true;
    }
    int32_t taken[5] = {0, 0, 0, 0, 0};  // payloads of each kind consumed so far
    uint8_t* out = frame;
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t s = 0; s < sequences; ++s) {
            for (int32_t b = 0; b < blocksPerSequence; ++b, out += blockBytes) {
                const int32_t kind = KindOfPosition(b);
                const int32_t k = kind / 32;
                // Counts over the whole frame, across sequences and channels, just as the section
                // buffers are laid out.
                const int32_t n = taken[k]++;
                if (!listed[k]) continue;
                const uint8_t* section = *SectionSlot(kind);
                out[0] = static_cast<uint8_t>(kind + 0x1F);
                // Sequence in the high four bits, channel in bit 3, the low three bits set: s = 3
                // and c = 1 give 0x3F.
                out[1] = static_cast<uint8_t>(s * 16 + c * 8 + 7);
                // The block number restarts in each sequence: the tenth audio payload has n = 9,
                // and 9 % 9 gives 0.
                out[2] = static_cast<uint8_t>(kind == kSectionHeader
                                                  ? 0
                                                  : n % BlocksPerSequence(kind));
                if (section != nullptr) {
                    std::memcpy(out + 3, section + static_cast<size_t>(n) * payloadBytes,
                                static_cast<size_t>(payloadBytes));
                }
            }
        }
    }
    return 1;
}

// Returns a new array of frameBytes bytes that the caller must release with delete[], or null if
// an allocation fails. It is a copy of frame, so later builds do not alter it.
uint8_t* DIFFrameBuilder::BuildFrame(int32_t system, uint8_t aptFlag, uint8_t fiftyMbps) {
    SetGeometry(system, fiftyMbps);
    const uint8_t apt = aptFlag != 0 ? 1 : 0;

    if (frame == nullptr) {
        frame = new (std::nothrow) uint8_t[static_cast<size_t>(frameBytes)];
        if (frame == nullptr) return nullptr;
    }
    uint8_t* result = new (std::nothrow) uint8_t[static_cast<size_t>(frameBytes)];
    if (result == nullptr) return nullptr;

    const int32_t order[5] = {kSectionHeader, kSectionVaux, kSectionAudio, kSectionSubcode,
                              kSectionVideo};
    for (int32_t code : order) {
        if (!AllocateSection(code)) {
            // Only result is freed here; section buffers already allocated stay with the builder
            // for the next call or the destructor.
            delete[] result;
            return nullptr;
        }
    }

    FillHeaderSection(apt);
    FillSubcodeSection(apt, 0);
    FillVauxSection(fiftyMbps);
    FillAudioSection();
    BuildShuffleMap();  // nothing reads the map; a failed allocation is not an error
    FillVideoSection();

    const int32_t all[5] = {kSectionHeader, kSectionSubcode, kSectionVaux, kSectionAudio,
                            kSectionVideo};
    AssembleFrame(all, 5);
    std::memcpy(result, frame, static_cast<size_t>(frameBytes));
    return result;
}
