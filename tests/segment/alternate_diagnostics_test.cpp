// The segment coder's small bit writer and the diagnostic writers: bits against a bit model,
// text files byte-exact in a scratch directory, raw block dumps against the test-side quantiser
// and code lengths, the debug line through the debug-output sink.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "platform/winkernel.h"
#include "tests/segment/segment_encode_oracle.h"

using namespace segenc_oracle;

namespace {

// The codec tables are built once for each test suite. DumpTest inherits this setup and needs it
// as well, since its dumps are compared with quantiser shifts and code lengths.
class DiagnosticsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

// Runs the test body in a fresh directory and removes it afterwards.
class ScratchDirectory {
public:
    // mkdtemp replaces the six X characters in place, so the template has to sit in a writable
    // array. The old directory is read before chdir, because the destructor needs it to get back.
    ScratchDirectory() {
        std::strcpy(path_, "/tmp/dvdiagXXXXXX");
        EXPECT_NE(mkdtemp(path_), nullptr);
        old_ = getcwd(nullptr, 0);
        EXPECT_EQ(chdir(path_), 0);
    }
    // The files are removed by relative name, so this must happen before leaving the directory.
    // rmdir removes only an empty directory, so any new file that a test writes here has to be
    // added to the list.
    ~ScratchDirectory() {
        for (const char* f : {"vidSegStats.txt", "UnitTestRateShape.txt", "postRateShape.txt",
                              "tmpResults.txt"}) {
            std::remove(f);
        }
        EXPECT_EQ(chdir(old_), 0);
        std::free(old_);
        rmdir(path_);
    }

private:
    char path_[32];
    // getcwd allocates this string when given a null buffer, so the object owns it and releases it
    // with free.
    char* old_ = nullptr;
};

// A file that does not exist gives an empty string, so a missing output shows up as a failed text
// comparison.
std::string ReadFile(const char* name) {
    std::ifstream in(name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Reads the whole stream from its start as 16-bit values in the machine's own byte order. Flushing
// first brings in what the coder has written but stdio still holds. The final seek is also what
// permits writing again after reading on the same stream.
std::vector<int16_t> ReadStream(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::vector<int16_t> v;
    int16_t x;
    while (std::fread(&x, sizeof x, 1, f) == 1) v.push_back(x);
    std::fseek(f, 0, SEEK_END);  // later writes append
    return v;
}

// ---- bit writer ----

TEST_F(DiagnosticsTest, PutBitsWritesThroughTheBlockBuffer) {
    // The writer works on four fields of the coder that the caller must set together: the target
    // buffer, the bit position in it, the word being collected and the number of bits waiting in
    // that word.
    auto coder = std::make_unique<DVVideoSegment>(2);
    coder->writeBuffer = coder->GetBlockBitBuffer(2, 3);
    coder->writePos = 0;
    coder->outWord = 0;
    coder->outWordCount = 0;
    Rng rng(1060);
    std::vector<bool> model;
    int pending = 0;
    while (true) {
        const int count = rng.Range(0, 16);
        const uint32_t value = rng.Next();  // bits above count are ignored
        // Waiting bits are not yet part of writePos, so they have to be added. The loop ends
        // before the total would pass 876 bits, which keeps every PutBits call within its limit.
        if (coder->writePos + count + pending + 4 > 880) break;
        ASSERT_EQ(coder->PutBits(count, value, 32), 0);
        // The highest of the count bits goes out first: count 3 with value 6 appends 1, 1, 0.
        for (int k = count - 1; k >= 0; --k) model.push_back((value >> k) & 1u);
        pending = coder->outWordCount;
    }
    // Flush what is pending: left-aligned for FlushBits.
    coder->outWord <<= 32 - coder->outWordCount;
    // The position equals the model's length only after this flush. With five bits waiting, the
    // shift has moved them to bits 31 to 27, where FlushBits takes them from.
    coder->FlushBits(coder->outWordCount);
    ASSERT_EQ(coder->writePos, static_cast<int32_t>(model.size()));
    const uint8_t* buffer = coder->blockCodeBuffer[2 * 6 + 3];
    for (size_t k = 0; k < model.size(); ++k) ASSERT_EQ(GetBit(buffer, static_cast<int>(k)), model[k]) << k;
}

// A refused call must leave the waiting word and its count alone. The cases cover the range of the
// count, the space left in the block and the buffer that the writer points to.
TEST_F(DiagnosticsTest, PutBitsLimits) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    coder->writeBuffer = coder->GetBlockBitBuffer(0, 0);
    coder->writePos = 0;
    coder->outWordCount = 0;
    EXPECT_EQ(coder->PutBits(16, 0xABCD, 32), 0);
    EXPECT_EQ(coder->outWordCount, 16);
    EXPECT_EQ(coder->PutBits(17, 1, 32), kDVErrInvalidParameter);
    EXPECT_EQ(coder->PutBits(-1, 1, 32), kDVErrInvalidParameter);
    coder->writePos = 860;
    // 860 bits written, 16 waiting and one more make 877, just past the limit of 876. The call
    // with count 0 below stays at 876 and is accepted.
    EXPECT_EQ(coder->PutBits(1, 1, 32), kDVErrInvalidParameter);
    EXPECT_EQ(coder->outWordCount, 16);
    EXPECT_EQ(coder->outWord, 0xABCDu) << "nothing changed";
    EXPECT_EQ(coder->PutBits(0, 1, 32), 0);
    // A writer left on some other buffer (the packers leave it on the host's output).
    uint8_t host[880] = {};
    coder->writeBuffer = host;
    coder->writePos = 0;
    EXPECT_EQ(coder->PutBits(4, 5, 32), kDVErrInvalidParameter);
    // Lying inside the block buffers is not enough: a pointer one byte past the start of a block
    // is refused too.
    coder->writeBuffer = coder->blockCodeBuffer[0] + 1;
    EXPECT_EQ(coder->PutBits(4, 5, 32), kDVErrInvalidParameter);
    for (uint8_t b : host) ASSERT_EQ(b, 0);
}

// ---- text writers ----

TEST_F(DiagnosticsTest, PrintStatisticsSendsTheCounters) {
    ScratchDirectory scratch;
    std::string captured;
    // The sink takes a plain function pointer, so the lambda captures nothing and reaches the
    // string through the user argument.
    SetDebugOutputSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; },
                       &captured);
    auto coder = std::make_unique<DVVideoSegment>(2);
    coder->segmentsCoded = 12;
    coder->segmentsOverBudget = 5;
    coder->segmentsUnderBudget = 7;
    coder->PrintStatistics();
    // The sink is taken away before the string goes out of scope, otherwise later debug output
    // would be written to a dead object.
    SetDebugOutputSink(nullptr, nullptr);
    EXPECT_EQ(captured, "Encoded 12 video segments -  over: 5 under: 7\n");
}

TEST_F(DiagnosticsTest, SegmentStatsAndRateShapeFiles) {
    ScratchDirectory scratch;
    for (int rate : {2, 1}) {
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int n = coder->blocksPerMacroblock;
        int32_t values[30], records[120];
        for (int i = 0; i < 30; ++i) {
            // The first value is large and negative to test the sign and width of the printed
            // number. The fourth record of blocks 0 to 4 is negative as well, for example 3 - 50 =
            // -47 for block 0.
            values[i] = i == 0 ? -2000000000 : 100 + i;
            for (int k = 0; k < 4; ++k) records[4 * i + k] = i * 10 + k - (k == 3 ? 50 : 0);
        }
        ASSERT_EQ(coder->WriteSegmentStats(values, records), 0);
        std::string expected;
        for (int m = 0; m < 5; ++m) {
            for (int b = 0; b < n; ++b) {
                const int i = m * n + b;
                char text[80];
                std::snprintf(text, sizeof text, "%ld %d %d %d %d ", static_cast<long>(values[i]),
                              records[4 * i], records[4 * i + 1], records[4 * i + 2], records[4 * i + 3]);
                expected += text;
            }
            expected += "\n";
        }
        const std::string written = ReadFile("vidSegStats.txt");
        ASSERT_GE(written.size(), expected.size());
        // The second rate appends to the file left by the first, so only the tail of the file is
        // compared with the text of the current call.
        EXPECT_EQ(written.substr(written.size() - expected.size()), expected);
    }
    const std::string both = ReadFile("vidSegStats.txt");
    EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 10) << "appended: two calls, ten lines";

    auto coder = std::make_unique<DVVideoSegment>(2);
    for (int m = 0; m < 5; ++m) {
        coder->macroblock[m].qno = 15;
        for (int b = 0; b < 6; ++b) coder->macroblock[m].blockClass[b] = 0;
    }
    ASSERT_EQ(coder->WriteRateShape(1), 0);
    EXPECT_EQ(ReadFile("UnitTestRateShape.txt"),
              "15 0 0 0 0 0 0\n15 0 0 0 0 0 0\n15 0 0 0 0 0 0\n15 0 0 0 0 0 0\n15 0 0 0 0 0 0\n");
    coder->macroblock[1].qno = 3;
    coder->macroblock[1].blockClass[2] = 2;
    // Offsets are indexed by block across the segment: entry 8 is block 2 of macroblock 1. Its
    // class 2 plus offset 1 is printed as 3, and entry 0 turns the first class from 0 into 1.
    coder->blockClassOffset[8] = 1;
    coder->blockClassOffset[0] = 1;
    ASSERT_EQ(coder->WriteRateShape(0), 0);
    EXPECT_EQ(ReadFile("postRateShape.txt"),
              "15 1 0 0 0 0 0\n3 0 0 3 0 0 0\n15 0 0 0 0 0 0\n15 0 0 0 0 0 0\n15 0 0 0 0 0 0\n");
    ASSERT_EQ(coder->WriteRateShape(1), 0);
    // Five lines of 15 characters make 75. In the second text the QNO of macroblock 1 has one
    // digit instead of two, which gives 74 and a total of 149.
    EXPECT_EQ(ReadFile("UnitTestRateShape.txt").size(), 2 * 75u - 1) << "appended";
}

TEST_F(DiagnosticsTest, TextWriterThatCannotOpenItsFile) {
    ScratchDirectory scratch;
    ASSERT_EQ(mkdir("vidSegStats.txt", 0700), 0);  // a directory where the file should be
    auto coder = std::make_unique<DVVideoSegment>(2);
    int32_t values[30] = {}, records[120] = {};
    // Only a nonzero status is required here, since the reason is that the file cannot be opened.
    // The null pointer below has its own status, although the file is still blocked.
    EXPECT_NE(coder->WriteSegmentStats(values, records), 0);
    EXPECT_EQ(coder->WriteSegmentStats(nullptr, records), kDVErrInvalidPointer);
    rmdir("vidSegStats.txt");
}

// ---- block dumps ----

class DumpTest : public DiagnosticsTest {
protected:
    // Slots 4, 5 and 6 of the coder belong to files 0, 1 and 2, which receive levels, code lengths
    // and magnitudes. They are not attached here, so a test can try a partly opened set before
    // calling OpenStreams.
    void SetUp() override {
        coder = std::make_unique<DVVideoSegment>(2);
        for (int k = 4; k < 7; ++k) {
            files[k - 4] = std::tmpfile();
            ASSERT_NE(files[k - 4], nullptr);
        }
    }
    // The coder lives longer than this call, so its slots are cleared before the streams are
    // closed and it keeps no pointer to a closed file.
    void TearDown() override {
        for (int k = 4; k < 7; ++k) coder->statisticsFile[k] = nullptr;
        for (std::FILE* f : files) std::fclose(f);
    }
    void OpenStreams() {
        for (int k = 4; k < 7; ++k) coder->statisticsFile[k] = files[k - 4];
    }
    std::unique_ptr<DVVideoSegment> coder;
    std::FILE* files[3] = {};
};

TEST_F(DumpTest, AllZeroBlock) {
    OpenStreams();
    coder->macroblock[1].qno = 7;
    coder->macroblock[1].blockClass[2] = 1;
    int16_t block[64] = {};
    block[0] = -300;
    ASSERT_EQ(coder->DumpBlockCodes(1, 2, block, 0), 0);
    const std::vector<int16_t> levels = ReadStream(files[0]), lengths = ReadStream(files[1]),
                               magnitudes = ReadStream(files[2]);
    ASSERT_EQ(levels.size(), 64u);
    EXPECT_EQ(levels[0], -300);
    for (int p = 1; p < 64; ++p) EXPECT_EQ(levels[p], 0);
    ASSERT_EQ(lengths.size(), 64u);
    // The length stream is padded with -1 to 64 entries, so a block without codes consists of
    // padding alone. The magnitude stream holds 0 even at position 0, while the level stream shows
    // DC as given, without a clamp.
    for (int16_t l : lengths) EXPECT_EQ(l, -1);
    ASSERT_EQ(magnitudes.size(), 64u);
    for (int16_t m : magnitudes) EXPECT_EQ(m, 0);
}

TEST_F(DumpTest, SegmentDumpAgainstTheQuantiserAndCodeLengths) {
    OpenStreams();
    Rng rng(1061);
    for (int trial = 0; trial < 20; ++trial) {
        const SegmentInput in = RandomSegment(rng, 6, trial % 4);
        for (int m = 0; m < 5; ++m) {
            coder->macroblock[m].qno = rng.Range(0, 15);
            // Blocks with a nonzero count at index 2 * i must use class 3, and the others may take
            // any class. The level check of the dump has to pass for all 30 blocks.
            for (int b = 0; b < 6; ++b) coder->macroblock[m].blockClass[b] = in.largeCounts[2 * (m * 6 + b)] ? 3 : rng.Range(0, 3);
        }
        // A dump has the same size in every trial, so starting again at the front overwrites the
        // old values and block i is found at 64 * i.
        for (std::FILE* f : files) std::rewind(f);
        ASSERT_EQ(coder->DumpSegmentCodes(nullptr, in.coef, in.modes, 2680, 0), 0);
        const std::vector<int16_t> levels = ReadStream(files[0]), lengths = ReadStream(files[1]),
                                   magnitudes = ReadStream(files[2]);
        ASSERT_GE(levels.size(), 30u * 64);
        for (int i = 0; i < 30; ++i) {
            const int qno = coder->macroblock[i / 6].qno, cls = coder->macroblock[i / 6].blockClass[i % 6];
            const int16_t* c = in.coef + 64 * i;
            EXPECT_EQ(levels[64 * i], c[0]);
            int run = 0, codes = 0;
            for (int p = 1; p < 64; ++p) {
                int q = Quantize(c[p], qno, cls, p);
                q = q > 255 ? 255 : q < -255 ? -255 : q;
                const int s = QuantShift(qno, cls, p);
                // The stream holds the clamped level scaled back by its step, so q = -3 at shift 2
                // is stored as -12. Multiplying avoids a left shift of a negative number.
                ASSERT_EQ(levels[64 * i + p], q * (1 << s)) << "block " << i << " position " << p;
                ASSERT_EQ(magnitudes[64 * i + p], std::abs(q));
                if (q == 0) {
                    ++run;
                    continue;
                }
                // Lengths are packed in code order, not by position. Levels at positions 1 and 4
                // give entries 0 and 1, with zero runs of 0 and 2, and the rest of the 64 entries
                // is padding.
                ASSERT_EQ(lengths[64 * i + codes], PairLength(run, std::abs(q))) << "block " << i;
                ++codes;
                run = 0;
            }
            for (int k = codes; k < 64; ++k) ASSERT_EQ(lengths[64 * i + k], -1);
        }
    }
}

TEST_F(DumpTest, DumpStatusCodes) {
    int16_t block[64] = {};
    coder->macroblock[0].qno = 9;
    // -23 unless all three dump streams are open; nothing written.
    coder->statisticsFile[4] = files[0];
    // Two of the three slots are set, which must count as not open, and the stream that is
    // attached must stay empty.
    coder->statisticsFile[5] = files[1];
    EXPECT_EQ(coder->DumpBlockCodes(0, 0, block, 0), kDVErrInvalidPointer);
    EXPECT_TRUE(ReadStream(files[0]).empty());
    OpenStreams();
    EXPECT_EQ(coder->DumpBlockCodes(0, 0, block, 2), kDVErrInvalidQuantizationSteps);
    EXPECT_EQ(coder->DumpBlockCodes(0, 6, block, 0), kDVErrInvalidParameter);
    EXPECT_EQ(coder->DumpBlockCodes(0, 0, nullptr, 0), kDVErrInvalidPointer);
    coder->macroblock[0].qno = 15;
    block[5] = 600;  // level 600 at shift 0
    // Refusal comes before any output, so the level stream is still empty afterwards. Level 300
    // passes the same check and is only clamped, which makes it the first block written.
    EXPECT_EQ(coder->DumpBlockCodes(0, 0, block, 0), kDVErrInvalidQuantization);
    EXPECT_TRUE(ReadStream(files[0]).empty());
    block[5] = 300;  // saturated to 255
    ASSERT_EQ(coder->DumpBlockCodes(0, 0, block, 0), 0);
    EXPECT_EQ(ReadStream(files[2])[5], 255);

    int16_t coefficients[30 * 64] = {};
    uint32_t modes[30] = {};
    modes[3] = 2;
    EXPECT_EQ(coder->DumpSegmentCodes(nullptr, coefficients, modes, 0, 0), kDVErrInvalidDCTMode);
    // Modes are checked block by block during the dump, so the blocks before the bad one stay in
    // the stream. With the single block from above this makes 1 + 3 = 4 blocks of 64 values.
    EXPECT_EQ(ReadStream(files[0]).size(), 64u * 4) << "blocks 0 to 2 dumped after the first";
}

TEST_F(DumpTest, StepTablesAsText) {
    auto fifty = std::make_unique<DVVideoSegment>(1);
    for (int i = 0; i < 20; ++i)
        for (int k = 0; k < 9; ++k) fifty->StepRateTable[i][k] = i * 9 + k, fifty->StepRateTableB[i][k] = -k;
    std::FILE* table = std::tmpfile();
    std::FILE* rate = std::tmpfile();
    // The first stream receives StepRateTableB and the second StepRateTable. The two tables were
    // filled with different values, -k and i * 9 + k, so swapped streams would be noticed.
    fifty->DumpStepTables(table, rate);
    fifty->DumpStepTables(nullptr, rate);  // a null stream is skipped
    std::string expectedTable, expectedRate;
    for (int i = 0; i < 20; ++i) {
        for (int k = 0; k < 9; ++k) {
            expectedTable += std::to_string(-k) + " ";
            expectedRate += std::to_string(i * 9 + k) + " ";
        }
        expectedTable += "\n";
        expectedRate += "\n";
    }
    auto text = [](std::FILE* f) {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        // The character is kept as an int so that EOF can be told apart from every byte value.
        for (int ch; (ch = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(ch));
        return s;
    };
    EXPECT_EQ(text(table), expectedTable);
    // The rate text appears twice because the call with the null table stream still wrote the
    // other table.
    EXPECT_EQ(text(rate), expectedRate + expectedRate);
    std::fclose(table);
    std::fclose(rate);
}

}  // namespace
