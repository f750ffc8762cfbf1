// DV core status codes: 0 success, -1 to -31 errors (messages in the engine's message table).
#pragma once

#include <cstdint>

using DVStatus = int32_t;

// Gives each DV outcome one fixed integer, with zero for success and negative values for errors.
// The enum is unscoped and based on DVStatus, so its constants can be returned from int32_t
// functions without a cast. The negated value is also the row index in DVErrorMessageTable, so the
// numbers must stay dense and in step with that table.
enum : DVStatus {
    kDVOk = 0,
    kDVErrUnspecified = -1,
    kDVErrMemoryAllocation = -2,
    kDVErrNotInitialized = -3,
    kDVErrColorSpaceFromHeader = -4,
    kDVErrInputUnaligned = -5,
    kDVErrOutputUnaligned = -6,
    kDVErrInvalidRowBytes = -7,
    kDVErrInvalidInterFieldGap = -8,
    kDVErrInvalidVideoStandard = -9,
    kDVErrInvalidBitRate = -10,
    kDVErrNotSupported = -11,
    kDVErrInvalidChromaFilterFlag = -12,
    kDVErrInvalidVideoHeader = -13,
    kDVErrInvalidMaxQuantLevel = -14,
    kDVErrInvalidMinQuantLevel = -15,
    kDVErrInvalidMaxQuantLevelBigAmplitude = -16,
    kDVErrInvalidDCTsPerMacroblock = -17,
    kDVErrInvalidDCTsPerSegment = -18,
    kDVErrInvalidBitCosts = -19,
    kDVErrInvalidTentFilterFlag = -20,
    kDVErrInvalidParameterCode = -21,
    kDVErrInvalidSymbolIndex = -22,
    kDVErrInvalidPointer = -23,
    kDVErrInvalidParameter = -24,
    kDVErrInvalidDctCoefCount = -25,
    kDVErrInvalidQuantizationSteps = -26,
    kDVErrInvalidCodeIndex = -27,
    kDVErrVLD = -28,
    kDVErrInvalidQuantization = -29,
    kDVErrInvalidRateControl = -30,
    kDVErrInvalidDCTMode = -31,
};

// Equals the last enumerator; a code added below it needs this bound and kDVErrorMessageRows moved
// along.
constexpr DVStatus kDVStatusMin = -31;
