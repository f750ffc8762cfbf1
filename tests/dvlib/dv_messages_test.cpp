/*
 * Checks a table of status texts and the two ways of reading it: DVErrorMessage answers a pointer
 * to a row or null, and CopyDVErrorMessage fills a caller's buffer. Status codes are zero or
 * negative, and the negated code is the row index, so 0 to -31 cover the 32 rows. The table tests
 * compare whole rows with a separate list of texts. The copy tests share a fixture that fills its
 * buffer with a marker byte before each test, which makes writes past the expected length visible.
 */
#include "dv/engine/dv_messages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// The texts by row, as the codec reports them (spelling included).
const char* const kExpectedTexts[32] = {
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

TEST(DVErrorMessageTable, EveryRowIsItsTextZeroPaddedToHundredBytes) {
    static_assert(sizeof(DVErrorMessageTable) == 32 * 100);
    for (int row = 0; row < 32; ++row) {
        SCOPED_TRACE(row);
        // The empty initializer zeroes all 100 bytes, so copying just the text leaves the padding
        // in place. Comparing all 100 then also catches stray bytes behind the terminator.
        char expected[100] = {};
        std::memcpy(expected, kExpectedTexts[row], std::strlen(kExpectedTexts[row]));
        EXPECT_EQ(std::memcmp(DVErrorMessageTable[row], expected, 100), 0)
            << "row holds \"" << DVErrorMessageTable[row] << "\"";
        // Both sides are char pointers, so this compares addresses: the function has to answer the
        // row itself, not a copy of its text.
        EXPECT_EQ(DVErrorMessage(-row), DVErrorMessageTable[row]);
    }
}

TEST(DVErrorMessageTable, NamedCodesReachTheirRows) {
    EXPECT_STREQ(DVErrorMessage(kDVOk), "DV Opertion Successful");
    EXPECT_STREQ(DVErrorMessage(kDVErrMemoryAllocation), "DV Error: Memory Allocation Failed");
    EXPECT_STREQ(DVErrorMessage(kDVErrNotSupported), "DV Error: Codec Operation Not Supported");
    EXPECT_STREQ(DVErrorMessage(kDVErrInvalidDctCoefCount), "DV Error: Inavid DctCoefCount");
    EXPECT_STREQ(DVErrorMessage(kDVErrInvalidRateControl), "DV Error: Inavalid RateControl");
    EXPECT_STREQ(DVErrorMessage(kDVErrInvalidDCTMode), "DV Error: Invalid DCTMode");
    // 1 is positive and -32 is one past the last row. INT_MIN has no positive counterpart in int,
    // so the range has to be checked before the sign is flipped.
    EXPECT_EQ(DVErrorMessage(1), nullptr);
    EXPECT_EQ(DVErrorMessage(-32), nullptr);
    EXPECT_EQ(DVErrorMessage(INT_MIN), nullptr);
}

class CopyDVErrorMessageTest : public ::testing::Test {
protected:
    // Larger than a 100 byte row, so 60 marker bytes remain behind a full copy. The marker '#'
    // occurs in none of the texts.
    static constexpr int kBufferBytes = 160;
    void SetUp() override { std::memset(buffer, '#', sizeof buffer); }
    bool UntouchedFrom(int first) const {
        for (int i = first; i < kBufferBytes; ++i) {
            if (buffer[i] != '#') return false;
        }
        return true;
    }
    char buffer[kBufferBytes];
};

TEST_F(CopyDVErrorMessageTest, FullRowDeliversTextAndZeroPadding) {
    ASSERT_EQ(CopyDVErrorMessage(0, buffer, 100), kDVOk);
    char expected[100] = "DV Opertion Successful";
    EXPECT_EQ(std::memcmp(buffer, expected, 100), 0);
    EXPECT_TRUE(UntouchedFrom(100));
}

TEST_F(CopyDVErrorMessageTest, CopiesExactlyTheLengthAsked) {
    ASSERT_EQ(CopyDVErrorMessage(0, buffer, 10), kDVOk);
    EXPECT_EQ(std::string(buffer, 10), "DV Opertio");
    EXPECT_TRUE(UntouchedFrom(10)) << "no terminating zero past the length";

    // The text has 30 characters, so byte 31 is its zero. The earlier copy left markers from byte
    // 10 on, so that zero must come from this call.
    ASSERT_EQ(CopyDVErrorMessage(-30, buffer, 31), kDVOk);
    EXPECT_STREQ(buffer, "DV Error: Inavalid RateControl") << "length past the text ends in zero";
    EXPECT_TRUE(UntouchedFrom(31));
}

TEST_F(CopyDVErrorMessageTest, LengthZeroCopiesNothingAndLongLengthIsClamped) {
    EXPECT_EQ(CopyDVErrorMessage(-6, buffer, 0), kDVOk);
    EXPECT_TRUE(UntouchedFrom(0));
    // 150 bytes are asked of the last row; the copy stops at 100 and still answers success,
    // leaving the markers from 100 on.
    EXPECT_EQ(CopyDVErrorMessage(-31, buffer, 150), kDVOk);
    EXPECT_STREQ(buffer, "DV Error: Invalid DCTMode");
    EXPECT_TRUE(UntouchedFrom(100)) << "never leaves the row";
}

TEST_F(CopyDVErrorMessageTest, BadArgumentsAnswerErrorsAndTouchNothing) {
    EXPECT_EQ(CopyDVErrorMessage(0, nullptr, 100), kDVErrInvalidPointer);
    // A null buffer is an error even when there is nothing to copy.
    EXPECT_EQ(CopyDVErrorMessage(0, nullptr, 0), kDVErrInvalidPointer);
    const DVStatus badCodes[] = {1, 5, -32, -100, INT_MIN, INT_MAX};
    for (DVStatus code : badCodes) {
        EXPECT_EQ(CopyDVErrorMessage(code, buffer, 100), kDVErrInvalidParameter) << code;
    }
    // The code is valid here, so the negative length alone causes the error; it is not treated as
    // zero.
    EXPECT_EQ(CopyDVErrorMessage(-2, buffer, -1), kDVErrInvalidParameter);
    EXPECT_EQ(CopyDVErrorMessage(-2, buffer, INT_MIN), kDVErrInvalidParameter);
    EXPECT_TRUE(UntouchedFrom(0));
}

}  // namespace
