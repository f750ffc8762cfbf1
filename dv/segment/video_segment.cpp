// The segment-coder class family: construction by rate code, the rate switch, the factory,
// small utilities, and the placeholder bodies of the alternate encoders not built yet.
#include "dv/segment/video_segment.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "dv/segment/cpu_dispatch.h"
#include "dv/segment/quant_tables.h"

namespace {

constexpr double kRateModelA25 = -0.0046;
constexpr double kRateModelB25 = 0.0367;
constexpr double kRateModelA50 = -0.0043;
constexpr double kRateModelB50 = 0.017;

// Geometry and rate-model constants of a rate code: 1 is 50 Mb/s, anything else 25 Mb/s.
void ApplyRateGeometry(DVVideoSegment& s, int32_t code) {
    const bool fifty = (code == 1);
    s.blocksPerMacroblock = fifty ? 4 : 6;
    s.areasPerMacroblock = kSegmentAreasPerMacroblock;
    s.rateModelA = fifty ? kRateModelA50 : kRateModelA25;
    s.rateModelB = fifty ? kRateModelB50 : kRateModelB25;
    s.areaStart = fifty ? BlockAreaTable.areaStart4 : BlockAreaTable.areaStart6;
    s.areaCapacity = fifty ? BlockAreaTable.areaCapacity4 : BlockAreaTable.areaCapacity6;
    for (MacroblockRecord& r : s.macroblock) {
        r.blockCount = s.blocksPerMacroblock;
        r.sta = -1;
        r.qno = -1;
    }
}

}  // namespace

MacroblockRecord::MacroblockRecord() : blockClass{}, sta(-1), qno(-1), blockCount(6) {}

Block64Record::Block64Record() : values{}, attribute0(0), attribute1(0), attribute2(0) {}

DVVideoSegment::DVVideoSegment(int32_t rate) {
    // Working arrays and the bit reader/writer start cleared; the step tables of the alternate
    // encoders are cleared too rather than left undefined.
    std::memset(blockCodeBuffer, 0, sizeof blockCodeBuffer);
    std::memset(areaHasRoom, 0, sizeof areaHasRoom);
    std::memset(blockPlaced, 0, sizeof blockPlaced);
    std::memset(areaBitsUsed, 0, sizeof areaBitsUsed);
    std::memset(blockBitsPlaced, 0, sizeof blockBitsPlaced);
    std::memset(blockBitCount, 0, sizeof blockBitCount);
    std::memset(StepRateTable, 0, sizeof StepRateTable);
    std::memset(StepRateTableB, 0, sizeof StepRateTableB);
    std::memset(blockClass3Flag, 0, sizeof blockClass3Flag);
    altStateWord = 0;
    AreaFitBitTotal = 0;
    std::memset(BlockAreaState, 0, sizeof BlockAreaState);
    std::memset(BlockClassOptionCount, 0, sizeof BlockClassOptionCount);
    std::memset(blockSearchFlags, 0, sizeof blockSearchFlags);
    OverAreaBlockCount = 0;
    std::memset(blockClassOffset, 0, sizeof blockClassOffset);
    std::memset(StepDistortionTable, 0, sizeof StepDistortionTable);
    std::memset(StepChoice, 0, sizeof StepChoice);
    segmentsCoded = segmentsOverBudget = segmentsUnderBudget = 0;

    bitWord = bitWordMark = outWord = 0;
    readBuffer = nullptr;
    writeBuffer = nullptr;
    readPosMark = readPos = writePos = readEnd = writeLimit = 0;
    wordBits = 32;
    bitWordCount = bitWordCountMark = outWordCount = 0;
    statisticsBuffer = nullptr;
    for (std::FILE*& f : statisticsFile) f = nullptr;
    levelSearchIndex = -1;
    levelBias = -1;

    // A coder made before any rate is known (code 0) gets the 25 Mb/s geometry so that it is
    // usable, while rateCode stays 0 so that the first SetRateMode still switches it.
    rateCode = rate;
    ApplyRateGeometry(*this, rate);
}

DVVideoSegment::~DVVideoSegment() {
    if (statisticsBuffer != nullptr) {
        std::free(statisticsBuffer);
        statisticsBuffer = nullptr;
    }
}

void DVVideoSegment::SetRateMode(int32_t newRateCode) {
    if (newRateCode == rateCode) return;
    rateCode = newRateCode;
    ApplyRateGeometry(*this, newRateCode);
}

void DVVideoSegment::ResetStatistics() {
    segmentsCoded = 0;
    segmentsOverBudget = 0;
    segmentsUnderBudget = 0;
}

DVStatus DVVideoSegment::WriteEndOfBlock(uint8_t* buffer, int32_t* bitPos, int32_t limit,
                                         int32_t start) {
    if (buffer == nullptr || bitPos == nullptr || start < 0) return kDVErrInvalidParameter;
    const int32_t rel = *bitPos - start;
    if (rel < 0) return kDVErrInvalidParameter;  // would write before the buffer
    if (limit <= rel + 4) return kDVOk;
    uint8_t* p = buffer + (rel >> 3);
    const int32_t used = rel & 7;  // bits of the byte before the code
    const uint32_t keep = used ? (0xFFu << (8 - used)) & 0xFFu : 0u;
    if (used <= 4) {
        *p = static_cast<uint8_t>((*p & keep) | (0x6u << (4 - used)));
    } else {
        const int32_t first = 8 - used;  // leading bits of the code in this byte
        *p = static_cast<uint8_t>((*p & keep) | (0x6u >> (4 - first)));
        p[1] = static_cast<uint8_t>((0x6u << (8 - (4 - first))) & 0xFFu);
    }
    *bitPos += 4;
    return kDVOk;
}

void DVVideoSegment::ClearBlockBuffers() { std::memset(blockCodeBuffer, 0, sizeof blockCodeBuffer); }

void DVVideoSegment::CloseStatisticsFiles() {
    for (std::FILE*& f : statisticsFile) {
        if (f != nullptr) {
            std::fclose(f);
            f = nullptr;  // a closed handle is never closed twice
        }
    }
}

// ---- slots 1 and 2 ----

DVStatus DVVideoSegment::DecodeSegmentAlt1(const uint8_t* segment, int16_t* coefficients,
                                           uint32_t* dctModeMask, int32_t fullDecode) {
    return DecodeSegment(segment, coefficients, dctModeMask, fullDecode);
}

DVStatus DVVideoSegment::DecodeSegmentAlt2(const uint8_t* segment, int16_t* coefficients,
                                           uint32_t* dctModeMask, int32_t fullDecode) {
    return DecodeSegment(segment, coefficients, dctModeMask, fullDecode);
}

DVVideoSegment_Intel::DVVideoSegment_Intel(int32_t rate) : DVVideoSegment(rate) {}
DVVideoSegment_Intel::~DVVideoSegment_Intel() = default;

DVVideoSegment_IntelSSE2::DVVideoSegment_IntelSSE2(int32_t rate) : DVVideoSegment_Intel(rate) {}
DVVideoSegment_IntelSSE2::~DVVideoSegment_IntelSSE2() = default;


// ---- factory ----

DVVideoSegment* CreateVideoSegment(int32_t rateCode) {
    if (!GetDispatchTable().built) return nullptr;
    const CpuFeatureFlags& flags = GetCpuFeatureFlags();
    if (flags.mmxAndSse || (flags.hasMmx && flags.hasAmdMmxExtensions)) {
        if (flags.hasSse2) return new (std::nothrow) DVVideoSegment_IntelSSE2(rateCode);
        return new (std::nothrow) DVVideoSegment_Intel(rateCode);
    }
    return new (std::nothrow) DVVideoSegment(rateCode);
}
