// Floating-point rate-distortion model: per-block tables of the bits and squared error of the
// nine quantisation steps, and a Lagrange-multiplier search that picks each macroblock's QNO
// and each block's class (and so its step) so that the segment's bits meet the budget.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "dv/segment/alternates/alternate_coding.h"
#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_encode_shared.h"
#include "dv/segment/video_segment.h"
#include "dv/segment/vlc_tables.h"

using namespace segment_encode_detail;

namespace alternate_coding {

// Rows are QNO 0 to 15, columns are classes 0 to 3, and a larger step shifts away more bits. An
// entry of -1 marks a class that the row does not offer: class 1 from row 12 on, and class 2 in
// row 15. Column 3 holds a step in every row, so a flagged block can be coded at any QNO. Row 5,
// for example, gives steps 3, 4, 6 and 5.
const int8_t QNOStepTable[16][4] = {
    {5, 7, 8, 8}, {5, 6, 8, 7}, {4, 6, 7, 7}, {4, 5, 7, 6},   {3, 5, 6, 6},  {3, 4, 6, 5},
    {2, 4, 5, 5}, {2, 3, 5, 4}, {1, 3, 4, 4}, {0, 2, 4, 3},   {0, 2, 3, 3},  {0, 1, 3, 2},
    {0, -1, 2, 2}, {0, -1, 2, 1}, {0, -1, 1, 0}, {0, -1, -1, 0},
};

// Right shift of each of the four areas at each step. No entry exceeds 4, which is why
// FitSegmentFloatModel needs just five precomputed shifts per area. Step 3 shifts the areas by 0,
// 1, 1 and 2.
const uint8_t kStepAreaShifts[kStepCount][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 2}, {1, 1, 2, 2},
    {1, 2, 2, 3}, {2, 2, 3, 3}, {2, 3, 3, 4}, {3, 3, 4, 4},
};

// The tables lie in runs of nine steps: mode 0 adds 9 to the index and a big amplitude adds 18.
// Step 3 is thus entry 12 for a small block in mode 0, and entry 21 for a big block in mode 1. A
// bad step or mode gives null, which QuantizeForModel does not test for, so callers check the
// modes first.
const uint8_t* StepShiftTable(bool bigAmplitude, uint32_t dctMode, int32_t step) {
    if (step < 0 || step >= kStepCount || dctMode > 1) return nullptr;
    return QuantTables.quantShiftTables[18 * (bigAmplitude ? 1 : 0) + 9 * (dctMode == 0 ? 1 : 0) +
                                        step];
}

// Looks at the AC terms alone: 256 and -256 count as big, 255 does not. The answer is kept in
// blockClass3Flag, which later forces class 3 in SelectMacroblockQuantizer, so every table builder
// sets it before a search runs.
bool HasBigAmplitude(const int16_t* block) {
    for (int32_t p = 1; p < kCoefficientsPerBlock; ++p) {
        const int32_t c = block[p];
        if (c >= 256 || c <= -256) return true;
    }
    return false;
}

namespace {

// Area a runs from kAreaStart[a] up to but not including kAreaStart[a + 1], giving positions 1-5,
// 6-20, 21-42 and 43-63. The DC term at position 0 belongs to no area.
constexpr int32_t kAreaStart[5] = {1, 6, 21, 43, 64};

// Length of the zero-run code standing for n + 1 zeros.
inline uint32_t ZeroRunLength(int32_t n) { return n >= 6 ? 13u : VLCPairLengths[n][0]; }

// The two estimates differ only in how a stretch of r zeros before a level a' is counted.
enum class Estimate { kWhole, kShort };

// Walks the levels of [first, end) and adds up code lengths without writing any code. Each round
// counts either one level, one stretch of zeros, or a stretch together with the level that ends
// it. The length table must have been built, and *bits is written on success alone.
template <Estimate kind>
DVStatus EstimateBits(const uint32_t* magnitude, int32_t first, int32_t end, int32_t* bits) {
    const int32_t* bound = segmentVLCTable != nullptr ? segmentVLCTable->maxRunForAmplitude : nullptr;
    if (bound == nullptr) return kDVErrNotInitialized;
    int32_t last = -1;
    for (int32_t p = first; p < end; ++p) {
        // Zeros after the last nonzero level cost nothing. A range of zeros leaves last at -1, so
        // the loop is skipped and the total is 0.
        if (magnitude[p] != 0) last = p;
    }
    int32_t total = 0;
    int32_t p = first;
    while (p <= last) {
        uint32_t length;
        const uint32_t a = magnitude[p];
        if (a != 0) {
            length = a >= 23 ? 16u : VLCPairLengths[0][a];
            ++p;
        } else {
            int32_t q = p;
            while (magnitude[q] == 0) ++q;  // stops at `last`
            const int32_t r = q - p;
            const uint32_t next = magnitude[q];
            // The stretch is counted alone and p stops at the level, which the next round counts
            // with no zeros before it. Three zeros before a 20 cost ZeroRunLength(2) plus
            // VLCPairLengths[0][20]. Testing next >= 18 first also keeps the index into bound
            // below 18.
            if ((kind == Estimate::kWhole && r >= 13) || next >= 18) {
                length = ZeroRunLength(r - 1);
                p = q;
            } else if (r >= bound[next]) {
                // From the bound of this level upwards the pair is not counted as one code. The
                // two estimates differ in the length they take for the zeros, and both leave the
                // level to the next round.
                length = kind == Estimate::kWhole ? VLCPairLengths[r - 1][1] : ZeroRunLength(r);
                p = q;
            } else {
                // One code covers the zeros and the level, so p moves past both.
                length = VLCPairLengths[r][next];
                p = q + 1;
            }
        }
        // No single code is longer than 16 bits, so a larger table entry means the combination has
        // no usable code.
        if (length > 16) return kDVErrInvalidRateControl;
        total += static_cast<int32_t>(length);
    }
    *bits = total;
    return kDVOk;
}

// A mode above 1 would make StepShiftTable return null, so this check has to come before any block
// is quantised.
bool ModesValid(const uint32_t* dctModes, int32_t blocks) {
    for (int32_t i = 0; i < blocks; ++i) {
        if (dctModes[i] > 1) return false;
    }
    return true;
}

}  // namespace

DVStatus EstimateBitsW(const uint32_t* magnitude, int32_t first, int32_t end, int32_t* bits) {
    return EstimateBits<Estimate::kWhole>(magnitude, first, end, bits);
}

DVStatus EstimateBitsS(const uint32_t* magnitude, int32_t first, int32_t end, int32_t* bits) {
    return EstimateBits<Estimate::kShort>(magnitude, first, end, bits);
}

void QuantizeForModel(const int16_t* block, const uint8_t* shifts, uint32_t* magnitude,
                      uint64_t* squaredError) {
    // Shifts magnitudes, so levels are cut towards zero whatever the sign, and the error is the
    // sum of the squared bits shifted out. A term of -13 at shift 2 gives level 3 and loses 1,
    // adding 1 to the error. The DC term gets level 0 and adds no error.
    uint64_t error = 0;
    magnitude[0] = 0;
    for (int32_t p = 1; p < kCoefficientsPerBlock; ++p) {
        const int32_t c = block[p];
        const uint32_t a = static_cast<uint32_t>(c < 0 ? -c : c);
        const uint32_t s = shifts[p];
        magnitude[p] = a >> s;
        const uint64_t lost = a & ((1u << s) - 1u);
        error += lost * lost;
    }
    *squaredError = error;
}

int32_t QnoMinForHighStep(int32_t step) {
    // Gives the lowest QNO whose class 0 step in QNOStepTable is no larger than the given step.
    // For step 2 that is row 6, the first row that starts with 2. From step 5 on, row 0 already
    // qualifies. The list must change along with that table.
    static const int32_t kQnoMin[5] = {9, 8, 6, 4, 2};
    return step < 0 ? 9 : step < 5 ? kQnoMin[step] : 0;
}

// Works in two passes, because each block's window depends on the mean over the whole segment. The
// first pass estimates the bits of every block at step 3; the second predicts a step from them and
// fills the tables in a window around it. The windows go to lowSteps and highSteps, both ends
// included.
DVStatus BuildPredictedStepWindows(DVVideoSegment& seg, const int16_t* coefficients,
                                   const uint32_t* dctModes, int32_t* lowSteps,
                                   int32_t* highSteps) {
    const int32_t n = seg.blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;
    if (!segmentTablesBuilt) return kDVErrNotInitialized;
    if (!ModesValid(dctModes, blocks)) return kDVErrInvalidDCTMode;

    uint32_t magnitude[kCoefficientsPerBlock];
    uint64_t error = 0;
    int32_t stepThreeBits[kSegmentMaxBlocks];
    int64_t sum = 0;
    for (int32_t i = 0; i < blocks; ++i) {
        const int16_t* block = coefficients + kCoefficientsPerBlock * i;
        const bool big = HasBigAmplitude(block);
        seg.blockClass3Flag[i] = big ? 1 : 0;
        QuantizeForModel(block, StepShiftTable(big, dctModes[i], 3), magnitude, &error);
        const DVStatus st = EstimateBitsS(magnitude, 1, kCoefficientsPerBlock, &stepThreeBits[i]);
        if (st != kDVOk) return st;
        sum += stepThreeBits[i];
    }
    const float mean = static_cast<float>(sum) / static_cast<float>(blocks);
    const int32_t reach = seg.rateCode == 1 ? 3 : 2;
    for (int32_t i = 0; i < blocks; ++i) {
        const int16_t* block = coefficients + kCoefficientsPerBlock * i;
        const double deviation = static_cast<double>(static_cast<float>(stepThreeBits[i]) - mean);
        // A block's distance from the mean and the mean itself are weighted apart, by rateModelA
        // and rateModelB. The 0.5 is there for rounding, and the clamp on the next line keeps the
        // prediction within steps 0 to 8.
        double predicted = deviation * seg.rateModelA + static_cast<double>(mean) * seg.rateModelB + 0.5;
        predicted = predicted < 0.0 ? 0.0 : (predicted > 8.0 ? 8.0 : predicted);
        const int32_t p = ClampToInt32(predicted);
        const int32_t lo = p - 2 < 0 ? 0 : p - 2;
        // The window reaches two steps down and two up, or three up at rateCode 1, cut off at 0
        // and 8. A prediction of 1 gives steps 0 to 3, or 0 to 4 at rateCode 1.
        const int32_t hi = p + reach > 8 ? 8 : p + reach;
        lowSteps[i] = lo;
        highSteps[i] = hi;
        int32_t* rate = seg.StepRateTable[i];
        float* distortion = seg.StepDistortionTable[i];
        for (int32_t k = 0; k < kStepCount; ++k) {
            if (k < lo || k > hi) {
                // Steps outside the window get marker values. RunSegmentLambdaSearch looks for the
                // rate marker at both window ends and refuses to start if it finds one.
                rate[k] = kUnevaluatedRate;
                distortion[k] = kUnevaluatedDistortion;
                continue;
            }
            QuantizeForModel(block, StepShiftTable(seg.blockClass3Flag[i] != 0, dctModes[i], k),
                             magnitude, &error);
            distortion[k] = static_cast<float>(error);
            bool empty = true;
            for (int32_t q = 1; q < kCoefficientsPerBlock && empty; ++q) empty = magnitude[q] == 0;
            if (k == 3) {
                // The first pass already estimated this step, so its result is reused. Each rate
                // is the AC estimate plus 4, and a block without levels therefore costs 4.
                rate[k] = stepThreeBits[i] + 4;
            } else if (empty) {
                rate[k] = 4;
            } else {
                int32_t bits = 0;
                const DVStatus st = EstimateBitsS(magnitude, 1, kCoefficientsPerBlock, &bits);
                if (st != kDVOk) return st;
                rate[k] = bits + 4;
            }
        }
        // Every second step inside the window is replaced by the mean of its neighbours, even
        // though it was computed above. For a window of 2 to 6, steps 3 and 5 become means while
        // 2, 4 and 6 keep their values. With 2 to 7, step 7 has no neighbour above and keeps its
        // own value too.
        for (int32_t k = lo; k <= hi - 2; k += 2) {
            rate[k + 1] = (rate[k] + rate[k + 2]) / 2;
            distortion[k + 1] = (distortion[k] + distortion[k + 2]) * 0.5f;
        }
    }
    return kDVOk;
}

// Narrows a pair of rate and distortion points, one over and one within the budget, by trying the
// multiplier that SlopeLambda derives from them. The trial passes do not commit, so the records
// change in the final pass alone. The step tables and blockClass3Flag must be filled beforehand.
DVStatus RunSegmentLambdaSearch(DVVideoSegment& seg, int32_t bitBudget,
                                const LambdaSearchSetup& setup, int32_t* committedTotal) {
    const int32_t n = seg.blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;
    float ru = 0.0f, du = 0.0f, ro = 0.0f, dOver = 0.0f;
    for (int32_t i = 0; i < blocks; ++i) {
        const int32_t rateHigh = seg.StepRateTable[i][setup.highSteps[i]];
        const int32_t rateLow = seg.StepRateTable[i][setup.lowSteps[i]];
        if (rateHigh == kUnevaluatedRate || rateLow == kUnevaluatedRate) {
            return kDVErrInvalidRateControl;
        }
        // The high steps give the starting point with few bits, ru and du, and the low steps the
        // one with many, ro and dOver. Unless the setup asks for the distortion of step 0, dOver
        // starts at 0.
        ru += static_cast<float>(rateHigh);
        du += seg.StepDistortionTable[i][setup.highSteps[i]];
        ro += static_cast<float>(rateLow);
        if (setup.overDistortionFromStepZero) dOver += seg.StepDistortionTable[i][0];
    }
    auto capsOf = [&](int32_t m) { return setup.stepCaps ? setup.stepCaps + m * n : nullptr; };

    constexpr float kUnset = 1e10f;
    const double budget = static_cast<double>(bitBudget);
    float lambdaUnder = kUnset, lambdaOver = 0.0f, lambdaPrev = 0.0f;
    for (int32_t iteration = 0; iteration < 16; ++iteration) {
        // Equal rates leave no slope to divide by. If no trial has set lambdaUnder yet, 1 serves
        // as the multiplier.
        if (ro - ru == 0.0f) {
            if (lambdaUnder == kUnset) lambdaUnder = 1.0f;
            break;
        }
        const float lambda = SlopeLambda(dOver, du, ro, ru);
        // Once the multiplier moves by less than 0.001, another trial would hardly change the
        // choice. The loop ends after 16 trials in any case.
        if (std::fabs(static_cast<double>(lambda) - static_cast<double>(lambdaPrev)) < 0.001) break;
        lambdaPrev = lambda;
        float r = 0.0f, d = 0.0f;
        for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
            float mr = 0.0f, md = 0.0f;
            int32_t qno = 0;
            const DVStatus st = seg.SelectMacroblockQuantizer(m, lambda, &mr, &md, &qno, 0,
                                                              setup.qnoMin[m], capsOf(m));
            if (st != kDVOk) return st;
            r += mr;
            d += md;
        }
        // The trial landed on the rate already held as the point within budget, so the pair can't
        // be narrowed further.
        if (r == ru) break;
        // The trial replaces the point on its own side of the budget. A total equal to the budget
        // counts as within it.
        if (static_cast<double>(r) > budget) {
            ro = r;
            dOver = d;
            lambdaOver = lambda;
        } else {
            ru = r;
            du = d;
            lambdaUnder = lambda;
        }
    }
    float lambda;
    if (budget < static_cast<double>(ru)) {
        lambda = ru > ro ? lambdaOver : lambdaUnder;
    } else if (budget >= static_cast<double>(ro)) {
        lambda = ro > ru ? lambdaOver : lambdaUnder;
    } else {
        // Normally the last multiplier that met the budget is used. If none did, the mean of 1e10
        // and lambdaOver is about 5e9, at which the rate outweighs the distortion and the choice
        // goes to few bits.
        lambda = lambdaUnder == kUnset ? (lambdaUnder + lambdaOver) * 0.5f : lambdaUnder;
    }
    // The placeholder must not be used as a multiplier, so the smaller of the two values takes its
    // place.
    if (lambda == kUnset) lambda = lambdaOver < lambdaUnder ? lambdaOver : lambdaUnder;

    float total = 0.0f;
    // Repeats the selection with the chosen multiplier and commit set, which writes the QNO, the
    // classes and the steps. An error here leaves the macroblocks before it already committed.
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        seg.macroblock[m].sta = 0;
        float mr = 0.0f, md = 0.0f;
        int32_t qno = 0;
        const DVStatus st =
            seg.SelectMacroblockQuantizer(m, lambda, &mr, &md, &qno, 1, setup.qnoMin[m], capsOf(m));
        if (st != kDVOk) return st;
        total += mr;
    }
    *committedTotal = ClampToInt32(static_cast<double>(total));
    if (std::FILE* log = seg.statisticsFile[kRateLog]) std::fprintf(log, "%d\n", *committedTotal);
    return kDVOk;
}

}  // namespace alternate_coding

using namespace alternate_coding;

namespace {

bool StepsValid(const int32_t* steps, int32_t blocks) {
    for (int32_t i = 0; i < blocks; ++i) {
        if (steps[i] < 0 || steps[i] >= kStepCount) return false;
    }
    return true;
}

// qnoMin of every macroblock from the smallest high step of its blocks.
void QnoMinFromHighSteps(const int32_t* highSteps, int32_t n, int32_t* qnoMin) {
    // The block with the smallest high step decides for its macroblock, since a lower QNO would
    // give it a class 0 step above its limit. High steps of 6, 4 and 6 have 4 as the smallest, so
    // qnoMin becomes 2.
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        int32_t smallest = kStepCount;
        for (int32_t b = 0; b < n; ++b) {
            if (highSteps[m * n + b] < smallest) smallest = highSteps[m * n + b];
        }
        qnoMin[m] = QnoMinForHighStep(smallest);
    }
}

}  // namespace

// Fills all nine steps of every block by direct calculation, with the whole-run estimate and no
// averaging. This is the table that SearchSegmentLambda expects when it is called without step
// windows, as it then starts from steps 0 and 8.
DVStatus DVVideoSegment::BuildStepCostTables(const int16_t* coefficients,
                                             const uint32_t* dctModes) {
    if (coefficients == nullptr || dctModes == nullptr) return kDVErrInvalidPointer;
    const int32_t n = blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;
    if (!segmentTablesBuilt) return kDVErrNotInitialized;
    if (!ModesValid(dctModes, blocks)) return kDVErrInvalidDCTMode;
    uint32_t magnitude[kCoefficientsPerBlock];
    for (int32_t i = 0; i < blocks; ++i) {
        const int16_t* block = coefficients + kCoefficientsPerBlock * i;
        const bool big = HasBigAmplitude(block);
        blockClass3Flag[i] = big ? 1 : 0;
        for (int32_t k = 0; k < kStepCount; ++k) {
            uint64_t error = 0;
            QuantizeForModel(block, StepShiftTable(big, dctModes[i], k), magnitude, &error);
            int32_t bits = 0;
            const DVStatus st = EstimateBitsW(magnitude, 1, kCoefficientsPerBlock, &bits);
            if (st != kDVOk) return st;
            StepRateTable[i][k] = bits + 4;
            StepDistortionTable[i][k] = static_cast<float>(error);
        }
    }
    return kDVOk;
}

// Fills the tables inside the predicted windows and searches within them. The low array is local,
// so it does not matter that SearchSegmentLambda overwrites its first entry with the bit total.
DVStatus DVVideoSegment::EncodeSegmentFloatModel(const int16_t* coefficients,
                                                 const uint32_t* dctModes, int32_t bitBudget) {
    if (coefficients == nullptr || dctModes == nullptr) return kDVErrInvalidPointer;
    int32_t low[kSegmentMaxBlocks], high[kSegmentMaxBlocks];
    const DVStatus st = BuildPredictedStepWindows(*this, coefficients, dctModes, low, high);
    if (st != kDVOk) return st;
    return SearchSegmentLambda(bitBudget, low, high);
}

// First picks the QNO with the least summed cost, then a class for each block at that QNO. Without
// commit it changes no segment state, so the search can call it repeatedly. The rate and
// distortion returned are those of the steps finally chosen, not the minimum found while comparing
// QNOs.
DVStatus DVVideoSegment::SelectMacroblockQuantizer(int32_t macroblockIndex, float lambda,
                                                   float* rateOut, float* distortionOut,
                                                   int32_t* qnoOut, int32_t commit,
                                                   int32_t qnoMin, const int32_t* stepCaps) {
    if (rateOut == nullptr || distortionOut == nullptr || qnoOut == nullptr) {
        return kDVErrInvalidPointer;
    }
    const int32_t n = blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n) || macroblockIndex < 0 ||
        macroblockIndex >= kSegmentMacroblocks || qnoMin < 0) {
        return kDVErrInvalidParameter;
    }
    if (stepCaps != nullptr) {
        for (int32_t b = 0; b < n; ++b) {
            // A cap of -1 is legal and puts all nine steps of the block above the cap.
            if (stepCaps[b] < -1 || stepCaps[b] >= kStepCount) return kDVErrInvalidParameter;
        }
    }
    const int32_t first = macroblockIndex * n;
    float cost[6][kStepCount];
    for (int32_t b = 0; b < n; ++b) {
        const int32_t* rate = StepRateTable[first + b];
        const float* distortion = StepDistortionTable[first + b];
        for (int32_t k = 0; k < kStepCount; ++k) {
            const float weighted = lambda * static_cast<float>(rate[k]);
            if (stepCaps != nullptr && k > stepCaps[b]) {
                // Above the cap a penalty stands in for the distortion, so the table's distortion
                // there is neither used nor checked. The added k makes the penalty grow with the
                // step.
                cost[b][k] = static_cast<float>(16384 + k) + weighted;
                continue;
            }
            if (distortion[k] < 0.0f || rate[k] < 0) return kDVErrInvalidRateControl;
            cost[b][k] = distortion[k] + weighted;
        }
    }
    // Least cost per QNO over the classes 0-2 it offers; the higher QNO wins ties.
    int32_t qno = 0;
    // With qnoMin above 15 there is nothing to compare, and QNO 0 stays chosen.
    if (qnoMin <= 15) {
        float best = 0.0f;
        for (int32_t q = 15; q >= qnoMin; --q) {
            float total = 0.0f;
            for (int32_t b = 0; b < n; ++b) {
                float least = 0.0f;
                bool any = false;
                for (int32_t c = 0; c < 3; ++c) {
                    const int32_t step = QNOStepTable[q][c];
                    if (step < 0) continue;
                    if (!any || cost[b][step] < least) least = cost[b][step];
                    any = true;
                }
                total += least;
            }
            if (q == 15 || total < best) {
                best = total;
                qno = q;
            }
        }
    }
    MacroblockRecord& rec = macroblock[macroblockIndex];
    float rateSum = 0.0f, distortionSum = 0.0f;
    int32_t classes[6], steps[6];
    for (int32_t b = 0; b < n; ++b) {
        const int32_t i = first + b;
        int32_t cls;
        // A flagged block takes class 3 whatever the costs are. In the QNO comparison above it was
        // still counted with the best of classes 0 to 2.
        if (blockClass3Flag[i]) {
            cls = 3;
        } else if (qno == 15) {
            cls = 0;
        } else {
            // QNO 15 has been dealt with, and rows 0 to 14 all offer classes 0 and 2, so neither
            // index can be -1. Class 1 is missing in rows 12 to 14 and is tested separately.
            const float j0 = cost[b][QNOStepTable[qno][0]];
            const float j2 = cost[b][QNOStepTable[qno][2]];
            if (QNOStepTable[qno][1] < 0) {
                cls = j0 < j2 ? 0 : 2;
            } else {
                const float j1 = cost[b][QNOStepTable[qno][1]];
                // Class 1 wins a tie with class 0, and class 2 wins a tie with class 0.
                if (j1 > j0) {
                    cls = j0 < j2 ? 0 : 2;
                } else if (qno == 10) {
                    // QNO 10 differs in ties alone: when classes 1 and 2 cost the same it takes 1,
                    // where the other rows take 2.
                    cls = j2 < j1 ? 2 : 1;
                } else {
                    cls = j1 < j2 ? 1 : 2;
                }
            }
        }
        classes[b] = cls;
        steps[b] = QNOStepTable[qno][cls];
        rateSum += static_cast<float>(StepRateTable[i][steps[b]]);
        distortionSum += StepDistortionTable[i][steps[b]];
    }
    *rateOut = rateSum;
    *distortionOut = distortionSum;
    *qnoOut = qno;
    if (commit) {
        rec.qno = qno;
        for (int32_t b = 0; b < n; ++b) {
            rec.blockClass[b] = classes[b];
            StepChoice[first + b] = steps[b];
        }
    }
    return kDVOk;
}

// With lowSteps given, the search stays within the caller's windows, and highSteps also serve as
// caps. Without it, the full range is used with no caps.
DVStatus DVVideoSegment::SearchSegmentLambda(int32_t bitBudget, int32_t* lowSteps,
                                             const int32_t* highSteps) {
    const int32_t n = blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;
    LambdaSearchSetup setup{};
    int32_t low[kSegmentMaxBlocks], high[kSegmentMaxBlocks];
    if (lowSteps != nullptr) {
        if (highSteps == nullptr) return kDVErrInvalidPointer;
        if (!StepsValid(lowSteps, blocks) || !StepsValid(highSteps, blocks)) {
            return kDVErrInvalidParameter;
        }
        setup.lowSteps = lowSteps;
        setup.highSteps = highSteps;
        setup.stepCaps = highSteps;
        QnoMinFromHighSteps(highSteps, n, setup.qnoMin);
    } else {
        for (int32_t i = 0; i < blocks; ++i) {
            low[i] = 0;
            high[i] = kStepCount - 1;
        }
        setup.lowSteps = low;
        setup.highSteps = high;
        // No row from 2 upwards contains step 8, so the selection reaches step 7 at most, although
        // the starting sums use step 8.
        for (int32_t& q : setup.qnoMin) q = 2;
        setup.overDistortionFromStepZero = true;
    }
    int32_t total = 0;
    const DVStatus st = RunSegmentLambdaSearch(*this, bitBudget, setup, &total);
    // On success the committed bit total replaces the first low step, so the caller can't use the
    // array as step limits again.
    if (st == kDVOk && lowSteps != nullptr) lowSteps[0] = total;
    return st;
}

// Builds the tables from per-area sums instead of quantising each block at all nine steps. Each
// area is measured at five shifts, and a step's cost is the sum of four of those results. The
// modes play no part here, because kStepAreaShifts is the same for both.
DVStatus DVVideoSegment::FitSegmentFloatModel(const int16_t* coefficients,
                                              const uint32_t* dctModes, int32_t bitBudget,
                                              const int32_t* blockActivity) {
    (void)dctModes;
    if (coefficients == nullptr || blockActivity == nullptr) return kDVErrInvalidPointer;
    const int32_t n = blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;
    if (!segmentTablesBuilt) return kDVErrNotInitialized;

    int32_t low[kSegmentMaxBlocks], caps[kSegmentMaxBlocks];
    for (int32_t i = 0; i < blocks; ++i) {
        const int16_t* block = coefficients + kCoefficientsPerBlock * i;
        const int32_t flag = HasBigAmplitude(block) ? 1 : 0;
        blockClass3Flag[i] = static_cast<uint8_t>(flag);
        uint32_t magnitude[kCoefficientsPerBlock] = {};
        uint32_t areaMax[4] = {};
        uint64_t areaEnergy[4] = {};
        for (int32_t a = 0; a < 4; ++a) {
            for (int32_t p = kAreaStart[a]; p < kAreaStart[a + 1]; ++p) {
                const int32_t c = block[p];
                const uint32_t m = static_cast<uint32_t>(c < 0 ? -c : c);
                magnitude[p] = m;
                if (m > areaMax[a]) areaMax[a] = m;
                areaEnergy[a] += static_cast<uint64_t>(m) * m;
            }
        }
        const uint32_t m3 = areaMax[3];
        // The largest magnitude in the last area limits the step: 7 gives cap 3, whose shift of 2
        // there still leaves a level of 1. High activity lifts the cap to 6 regardless. A negative
        // activity turns into a large unsigned value and takes that branch as well.
        const int32_t cap = static_cast<uint32_t>(blockActivity[i]) >= 320000u
                                ? 6
                                : (m3 < 4 ? 1 : m3 < 6 ? 2 : m3 < 8 ? 3 : m3 < 12 ? 4 : m3 < 16 ? 5 : 6);
        caps[i] = cap;
        low[i] = 0;

        // Bits and squared error of every area at shifts 0-4 (plus the flag).
        int32_t areaBits[4][5];
        uint64_t areaError[4][5];
        for (int32_t s = 0; s < 5; ++s) {
            // A block with a big amplitude is shifted one bit more in every area, so its shifts
            // run from 1 to 5.
            const int32_t t = s + flag;
            uint32_t level[kCoefficientsPerBlock] = {};
            for (int32_t a = 0; a < 4; ++a) {
                uint64_t error = 0;
                // If even the largest magnitude is below 2^t, every level becomes 0 and the lost
                // energy is the whole area. With a maximum of 7 and t of 3 the loop is skipped and
                // areaEnergy is taken as the error. The levels stay at their initial 0, giving 0
                // bits.
                if (t == 0 || (1u << t) <= areaMax[a]) {
                    const uint32_t keep = (1u << t) - 1u;
                    for (int32_t p = kAreaStart[a]; p < kAreaStart[a + 1]; ++p) {
                        level[p] = magnitude[p] >> t;
                        const uint64_t lost = magnitude[p] & keep;
                        error += lost * lost;
                    }
                } else {
                    error = areaEnergy[a];
                }
                areaError[a][s] = error;
                // Each area is estimated by itself, so a stretch of zeros is not carried across an
                // area border, and zeros at an area's end cost nothing.
                const DVStatus st = EstimateBitsS(level, kAreaStart[a], kAreaStart[a + 1], &areaBits[a][s]);
                if (st != kDVOk) return st;
            }
        }
        for (int32_t k = 0; k < kStepCount; ++k) {
            int32_t bits = 0;
            uint64_t error = 0;
            for (int32_t a = 0; a < 4; ++a) {
                // Step 3, for example, adds area 0 at shift 0, areas 1 and 2 at shift 1 and area 3
                // at shift 2. The rate is the AC estimate alone, without the 4 that the other two
                // builders add.
                bits += areaBits[a][kStepAreaShifts[k][a]];
                error += areaError[a][kStepAreaShifts[k][a]];
            }
            StepRateTable[i][k] = bits;
            StepDistortionTable[i][k] = static_cast<float>(error);
        }
    }
    LambdaSearchSetup setup{};
    setup.lowSteps = low;
    setup.highSteps = caps;
    setup.stepCaps = caps;
    QnoMinFromHighSteps(caps, n, setup.qnoMin);
    int32_t total = 0;
    return RunSegmentLambdaSearch(*this, bitBudget, setup, &total);
}
