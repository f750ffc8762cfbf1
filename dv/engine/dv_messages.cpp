/*
 * Maps DV status codes to fixed-size text rows. DVErrorMessage checks the code and turns it into a
 * row, and CopyDVErrorMessage builds on it to fill a caller's buffer. Row order is the contract:
 * moving or inserting a text changes the message of every status after it.
 */
#include "dv/engine/dv_messages.h"

#include <cstring>

// The texts are stored as the codec has always reported them, spelling included.
const char DVErrorMessageTable[kDVErrorMessageRows][kDVErrorMessageBytes] = {
    "DV Opertion Successful",
    "DV Error: Unspecified Error",
    "DV Error: Memory Allocation Failed",
    "DV Error: InitializeCodec hasn't been done",
    "DV Error: Unable to determine colorSpace from frame header on decode",
    "DV Error: Input Buffer Unaligned",
    "DV Error: Output Buffer Unaligned",
    "DV Error: Invalid Set Row Bytes",
    "DV Error: Invalid Inter Field Gap",
    "DV Error: Invalid Video Standard",
    "DV Error: Invalid Bit Rate",
    "DV Error: Codec Operation Not Supported",
    "DV Error: Invalid Chroma Filter Flag for DV Decode",
    "DV Error: Invalid DV Video Header",
    "DV Error: Invalid Maximum Quantization Level",
    "DV Error: Invalid Minimum Quantization Level",
    "DV Error: Invalid Maximum Quantization Level for Big Amplitude DCT",
    "DV Error: Invalid Number of DCTs in a MacroBlock",
    "DV Error: Invalid Total Number of DCTs in a VideoSegment",
    "DV Error: Invalid BitCosts collected for a VideoSegment",
    "DV Error: Invalid Tent Filter Flag",
    "DV Error: Invalid Parameter Code",
    "DV Error: Invalid SymbolIndex Value",
    "DV Error: Invalid pointer",
    "DV Error: Invalid Parameter",
    "DV Error: Inavid DctCoefCount",
    "DV Error: Inavid QuantizationSteps",
    "DV Error: Invalid CodeIndex Value",
    "DV Error: VLD Error",
    "DV Error: Invalid Quantization",
    "DV Error: Inavalid RateControl",
    "DV Error: Invalid DCTMode",
};

const char* DVErrorMessage(DVStatus code) {
    // The range is checked before the sign is flipped, so the index stays within 0 to 31 and the
    // most negative integer is never negated. Status -5, for example, reads row 5.
    if (code > 0 || code < -(kDVErrorMessageRows - 1)) return nullptr;
    return DVErrorMessageTable[-code];
}

DVStatus CopyDVErrorMessage(DVStatus code, char* buffer, int32_t length) {
    if (!buffer) return kDVErrInvalidPointer;
    const char* row = DVErrorMessage(code);
    if (!row || length < 0) return kDVErrInvalidParameter;
    // Without the clamp the copy would run on into the next row. The caller's buffer needs room
    // for the smaller of length and 100 bytes. The text of status 0 has 22 characters, so a length
    // of 23 is the shortest that includes its terminating zero.
    if (length > kDVErrorMessageBytes) length = kDVErrorMessageBytes;
    std::memcpy(buffer, row, static_cast<size_t>(length));
    return kDVOk;
}
