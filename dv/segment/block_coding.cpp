// Block coding and segment packing of the portable segment encoder: quantisation of one block
// for a (QNO, class, DCT mode), its 12-bit header and DV variable-length code, code-bit
// counting without writing, and the three-pass packing of the five macroblocks' block codes
// into the segment's five DIF blocks. The packing walk is shared with the SIMD packer.
#include <cstdlib>
#include <cstring>

#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_encode_shared.h"
#include "dv/segment/video_segment.h"
#include "dv/segment/vlc_tables.h"

using namespace segment_encode_detail;

namespace {

// The code of (run r - 1, 0) that stands for r zero terms: the 13-bit run escape for runs from
// 6 on, else the pair's own code.
inline void ZeroRunCode(int32_t zeros, uint32_t* code, int32_t* length) {
    // At least one zero term must be passed: zeros = 0 would give run = -1 and read before the
    // table. Six zeros give run 5 and the table's own code; seven give run 6 and the 13-bit
    // escape.
    const int32_t run = zeros - 1;
    if (run >= 6) {
        *code = RunEscape(run);
        *length = 13;
    } else {
        const uint32_t pc = VLCPairCodes[run][0];
        *code = pc & 0xFFFFu;
        *length = static_cast<int32_t>(pc >> 16);
    }
}

// QuantizeMagnitudes with the shift table of (QNO, class, DCT mode); a setting without one
// is refused (kDVErrInvalidQuantizationSteps).
DVStatus QuantizeForSetting(const int16_t* block, int32_t qno, int32_t blockClass,
                            uint32_t dctMode, uint32_t* magnitude, bool* negative,
                            uint32_t* nonzeroCount, uint32_t* lostMagnitude) {
    const uint8_t* shifts = QuantShiftTableFor(static_cast<uint32_t>(qno),
                                               static_cast<uint32_t>(blockClass), dctMode);
    if (shifts == nullptr) return kDVErrInvalidQuantizationSteps;
    return QuantizeMagnitudes(block, shifts, magnitude, negative, nonzeroCount, lostMagnitude);
}

}  // namespace


// Quantises into local arrays, then writes header, codes and end of block to the block's own code
// buffer. A refused setting returns before anything is written, so the buffer, blockBitCount and
// the outputs keep their old values. codeBits must not be null; nonzeroCount, lostMagnitude and
// levelsOut may be.
DVStatus segment_encode_detail::CodePortableBlock(DVVideoSegment& seg, int32_t blockIndex,
                                                 int32_t qno, int32_t blockClass,
                                                 const int16_t* block, uint32_t dctMode,
                                                 uint32_t* codeBits, uint32_t* nonzeroCount,
                                                 uint32_t* lostMagnitude, int16_t* levelsOut) {
    uint32_t magnitude[kCoefficientsPerBlock];
    bool negative[kCoefficientsPerBlock];
    uint32_t nonzero = 0, lost = 0;
    const DVStatus st =
        QuantizeForSetting(block, qno, blockClass, dctMode, magnitude, negative, &nonzero, &lost);
    if (st != kDVOk) return st;

    WordWriter32 writer(seg.blockCodeBuffer[blockIndex]);
    writer.Put(BlockHeader(block[0], dctMode, blockClass), 12);
    uint32_t bits = 0;
    ForEachLevel(magnitude, [&](int32_t p, int32_t run, uint32_t a) {
        const uint32_t s = negative[p] ? 1u : 0u;
        // A run within the limit for its amplitude shares one code with it, the sign being the
        // code's lowest bit. Other pairs are split into a code for the zeros, then the amplitude
        // coded as if its run were 0.
        if (run <= VLCRunLimitTable[a]) {
            const uint32_t pc = VLCPairCodes[run][a];
            const int32_t len = static_cast<int32_t>(pc >> 16);
            writer.Put((pc & 0xFFFFu) | s, len);
            bits += static_cast<uint32_t>(len);
        } else {
            if (run > 0) {
                uint32_t zc;
                int32_t zl;
                ZeroRunCode(run, &zc, &zl);
                writer.Put(zc, zl);
                bits += static_cast<uint32_t>(zl);
            }
            if (a < 23) {
                const uint32_t pc = VLCPairCodes[0][a];
                const int32_t len = static_cast<int32_t>(pc >> 16);
                writer.Put((pc & 0xFFFFu) | s, len);
                bits += static_cast<uint32_t>(len);
            } else {
                // Amplitudes from 23 up take a fixed 16-bit escape that carries the sign. After
                // seven zeros with no shared code, amplitude 30 costs 13 + 16 = 29 bits.
                writer.Put(AmplitudeEscape(a, s), 16);
                bits += 16;
            }
        }
        return kDVOk;
    });
    writer.Put(kEndOfBlockCode, kEndOfBlockBits);
    writer.Finish();

    // bits holds just the run and amplitude codes. The stored length adds the 12-bit header and
    // the 4-bit end-of-block code, codeBits the latter alone: 29 bits of codes give 45 stored and
    // 33 reported.
    seg.blockBitCount[blockIndex] = bits + 16;
    *codeBits = bits + 4;
    if (nonzeroCount != nullptr) *nonzeroCount = nonzero;
    if (lostMagnitude != nullptr) *lostMagnitude = lost;
    if (levelsOut != nullptr) {
        levelsOut[0] = block[0];
        for (int32_t p = 1; p < kCoefficientsPerBlock; ++p) {
            const int32_t q = static_cast<int32_t>(magnitude[p]);
            levelsOut[p] = static_cast<int16_t>(negative[p] ? -q : q);
        }
    }
    return kDVOk;
}

DVStatus DVVideoSegment::EncodeBlock(int32_t blockIndex, int32_t qno, int32_t blockClass,
                                     const int16_t* block, uint32_t dctMode, int32_t class3Flag,
                                     uint32_t* codeBits, uint32_t* nonzeroCount,
                                     uint32_t* lostMagnitude) {
    (void)class3Flag;
    if (dctMode > 1) return kDVErrInvalidDCTMode;
    // The index selects both the code buffer and the blockBitCount entry, hence the bound. qno and
    // blockClass are not checked here: a setting without a shift table is refused during
    // quantisation.
    if (blockIndex < 0 || blockIndex >= kSegmentMaxBlocks || block == nullptr ||
        codeBits == nullptr || nonzeroCount == nullptr || lostMagnitude == nullptr) {
        return kDVErrInvalidParameter;
    }
    return CodePortableBlock(*this, blockIndex, qno, blockClass, block, dctMode, codeBits,
                             nonzeroCount, lostMagnitude, nullptr);
}

// Measures a block without writing to a code buffer: the magnitudes stay local and
// CodeBitsOfMagnitudes counts their bits. Both outputs are set on success only.
DVStatus DVVideoSegment::QuantizeBlock(const int16_t* block, int32_t qno, int32_t blockClass,
                                       uint32_t dctMode, int32_t class3Flag, uint32_t* codeBits,
                                       uint32_t* lostMagnitude) {
    (void)class3Flag;
    if (block == nullptr || codeBits == nullptr || lostMagnitude == nullptr) {
        return kDVErrInvalidParameter;
    }
    if (dctMode > 1) return kDVErrInvalidDCTMode;
    uint32_t magnitude[kCoefficientsPerBlock];
    bool negative[kCoefficientsPerBlock];
    uint32_t lost = 0;
    const DVStatus st =
        QuantizeForSetting(block, qno, blockClass, dctMode, magnitude, negative, nullptr, &lost);
    if (st != kDVOk) return st;

    *codeBits = CodeBitsOfMagnitudes(magnitude);
    *lostMagnitude = lost;
    return kDVOk;
}

// Takes qno and class from the macroblock's record, which must be filled first. The coefficients
// are replaced in place by their signed levels, so a second call on the same array would quantise
// levels, not coefficients.
DVStatus DVVideoSegment::QuantizeAndCodeBlock(int32_t macroblockIndex, int32_t blockIndex,
                                              int16_t* coefficients, uint32_t dctMode) {
    const int32_t n = blocksPerMacroblock;
    if (macroblockIndex < 0 || macroblockIndex >= kSegmentMacroblocks || blockIndex < 0 ||
        blockIndex >= n || !ValidBlocksPerMacroblock(n) || coefficients == nullptr ||
        dctMode > 1) {
        return kDVErrInvalidParameter;
    }
    const MacroblockRecord& rec = macroblock[macroblockIndex];
    const int32_t blockClass = rec.blockClass[blockIndex];
    const int32_t i = macroblockIndex * n + blockIndex;

    // Writer on the block's code buffer; the header is the first 12 pending bits.
    OpenBlockBitWriter(*this, GetBlockBitBuffer(macroblockIndex, blockIndex),
                       BlockHeader(coefficients[0], dctMode, blockClass));

    const uint8_t* shifts = QuantShiftTableFor(static_cast<uint32_t>(rec.qno),
                                               static_cast<uint32_t>(blockClass), dctMode);
    if (shifts == nullptr) return kDVErrInvalidQuantizationSteps;

    uint32_t magnitude[kCoefficientsPerBlock];
    bool negative[kCoefficientsPerBlock];
    const DVStatus st = QuantizeMagnitudes(coefficients, shifts, magnitude, negative, nullptr,
                                           nullptr);
    if (st != kDVOk) return st;
    // Stays 0 when every term after the first quantises to zero; the coding loop is then skipped
    // and the block is just header and end of block.
    int32_t last = 0;
    for (int32_t p = 1; p < kCoefficientsPerBlock; ++p) {
        const int32_t q = static_cast<int32_t>(magnitude[p]);
        coefficients[p] = static_cast<int16_t>(negative[p] ? -q : q);
        if (q != 0) last = p;
    }

    uint32_t counted = 0;
    bool dropping = false;
    auto emit = [&](uint32_t code, int32_t length) {
        counted += static_cast<uint32_t>(length);
        // Dropping is sticky: after the first code that would pass the limit, shorter later ones
        // are left out too, so no code follows a gap. counted still grows, which lets the final
        // comparison notice the loss.
        if (!dropping && BlockBitCursor(*this) + length > kBlockCodeLimitBits) dropping = true;
        if (!dropping) PutBlockBits(*this, code, length);
    };
    // Code word at index x (x + 1 for the negative form); 0 or -27/-29.
    auto emitWord = [&](uint32_t index, uint32_t negativeForm) -> DVStatus {
        uint32_t code = 0, length = 0;
        if (!VLCRowWord(index, negativeForm, &code, &length)) return kDVErrInvalidCodeIndex;
        if (length > 16) return kDVErrInvalidQuantization;
        emit(code, static_cast<int32_t>(length));
        return kDVOk;
    };
    const int32_t* maxRun = segmentVLCTable != nullptr ? segmentVLCTable->maxRunForAmplitude : nullptr;
    if (maxRun == nullptr) return kDVErrInvalidCodeIndex;

    int32_t pos = 1;
    while (pos <= last) {
        if (magnitude[pos] != 0) {
            const uint32_t a = magnitude[pos];
            const uint32_t s = negative[pos] ? 1u : 0u;
            if (a >= 23) {
                emit(AmplitudeEscape(a, s), 16);
            } else {
                const DVStatus e = emitWord(VLCCodeWordIndex[0][a], s);
                if (e != kDVOk) return e;
            }
            ++pos;
            continue;
        }
        int32_t p = pos;
        while (magnitude[p] == 0) ++p;  // terminates at `last`
        const int32_t r = p - pos;
        const uint32_t a = magnitude[p];
        const uint32_t s = negative[p] ? 1u : 0u;
        // The escape for r - 1 stands for r zeros, since its pair itself ends in a zero term.
        // Setting pos to p makes the next pass code the amplitude with run 0: 13 zeros before a 1
        // become RunEscape(12), then (0, 1).
        if (r >= 13) {
            emit(RunEscape(r - 1), 13);
            pos = p;
        } else if (a >= 18 || r >= maxRun[a]) {
            // Zeros and amplitude are coded apart here too; maxRun is the first run without a
            // shared word. Four zeros before a 20 give the word for (3, 0), then the one for (0,
            // 20).
            if (r - 1 >= 6) {
                emit(RunEscape(r - 1), 13);
            } else {
                const DVStatus e = emitWord(VLCCodeWordIndex[r - 1][0], 0);
                if (e != kDVOk) return e;
            }
            pos = p;
        } else {
            const DVStatus e = emitWord(VLCCodeWordIndex[r][a], s);
            if (e != kDVOk) return e;
            pos = p + 1;
        }
    }

    // End of block, then the pending bits.
    CloseBlockBitWriter(*this);

    blockBitCount[i] = static_cast<uint32_t>(writePos);
    // Without the 16 bits of header and end of block, writePos is the size of the codes written.
    // Dropped codes make counted larger, and the call fails although the shortened block and its
    // length are already stored.
    return counted == static_cast<uint32_t>(writePos - 16) ? kDVOk : kDVErrInvalidQuantization;
}

namespace {

// The portable packer: every placement a bit copy of the object (CopyBits).
struct BitCopyPacker {
    DVVideoSegment& seg;
    uint8_t* output;

    // Copies the start of block i's code into its own area of the DIF block at dif. areaStart is
    // in bytes and counts from byte 3: a start of 1 gives bit (3 + 1) * 8 = 32.
    void PlaceOwnArea(uint8_t* dif, int32_t i, int32_t /*m*/, int32_t b, uint32_t bits) {
        seg.CopyBits(seg.blockCodeBuffer[i], 0, dif, static_cast<int32_t>((3 + seg.areaStart[b]) * 8),
                     static_cast<int32_t>(bits), static_cast<int32_t>(seg.areaCapacity[b]));
    }
    // Copies a later piece of block i into area a of DIF block m. `from` is a bit offset in the
    // block's code, `at` one within the area: area start 1 and at = 20 give bit 52.
    void operator()(int32_t i, int32_t m, int32_t a, uint32_t from, uint32_t at, uint32_t take) {
        seg.CopyBits(seg.blockCodeBuffer[i], static_cast<int32_t>(from), output + kDIFBlockBytes * m,
                     static_cast<int32_t>((3 + seg.areaStart[a]) * 8 + at), static_cast<int32_t>(take),
                     static_cast<int32_t>(seg.areaCapacity[a]));
    }
    // The packer holds no pending bits between placements, so nothing is left to complete.
    void Finish() {}
};

}  // namespace

DVStatus DVVideoSegment::PackVideoSegment(uint8_t* output, int32_t bitBudget, int32_t reserved) {
    (void)bitBudget;
    (void)reserved;
    // The packer reads blockCodeBuffer, so the blocks must be coded before this call.
    BitCopyPacker packer{*this, output};
    return PackSegment(*this, output, packer);
}


namespace segment_encode_detail {

// Changes four bytes in each DIF block. The offsets count from the block's first byte; as
// areaStart values, to which the packer adds 3, they would be 15 and 43.
void WriteUnusedAreaBytes50(uint8_t* output) {
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        uint8_t* dif = output + kDIFBlockBytes * m;
        dif[18] = 0x00;
        dif[19] = 0x06;
        dif[46] = 0x00;
        dif[47] = 0x06;
    }
}

}  // namespace segment_encode_detail
