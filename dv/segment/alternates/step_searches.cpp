// Lagrangian step searches over per-block candidate tables: the nine steps of the float model's
// tables, caller rows of nine candidates with a per-block count, rows of six for the marked
// blocks, and the map from a step to a (QNO, class) pair.
#include <cmath>
#include <cstdint>

#include "dv/segment/alternates/alternate_coding.h"
#include "dv/segment/segment_encode_shared.h"
#include "dv/segment/video_segment.h"

using namespace alternate_coding;
using namespace segment_encode_detail;

namespace {

// Serves as the starting cost of the search. A step whose cost reaches this value can't be chosen,
// so a distortion of 1e10 or more takes a step out when its rate and lambda are not negative.
constexpr float kNoStep = 1e10f;

// The cheapest of the nine steps at lambda (ties keep the lower step); false when no cost is
// below 1e10.
bool CheapestStep(float lambda, const int32_t* rates, const float* distortions, int32_t* step) {
    // Larger lambdas favour fewer bits. With rates 100 and 60 and distortions 5 and 20, lambda 0.1
    // costs 15 against 26 and keeps step 0, while lambda 0.5 costs 55 against 50 and takes step 1.
    float best = kNoStep;
    int32_t choice = -1;
    for (int32_t k = 0; k < kStepCount; ++k) {
        const float cost = static_cast<float>(rates[k]) * lambda + distortions[k];
        // The strict comparison is what lets the lower step win a tie. A cost that is not a number
        // also fails it and is passed over.
        if (cost < best) {
            best = cost;
            choice = k;
        }
    }
    *step = choice;
    // On failure the step handed back is -1, so callers must test the result before they use it as
    // an index.
    return choice >= 0;
}

// Rows of nine signed candidates, the highest candidate per block given.
struct CountedRows {
    const int32_t* distortions;
    const int32_t* rates;
    const int32_t* last;
    int32_t blocks;
    // This struct and MaskedRows offer the same five accessors, so RunListSearch can walk either
    // table; a change to one accessor's name or meaning has to be made in both.
    int32_t Blocks() const { return blocks; }
    bool Searched(int32_t) const { return true; }
    int32_t Last(int32_t i) const { return last[i]; }
    // Rows keep their full width of nine even when a block's last candidate is lower: candidate 3
    // of block 2 sits at 9 * 2 + 3 = 21.
    int32_t Rate(int32_t i, int32_t j) const { return rates[kStepCount * i + j]; }
    int32_t Distortion(int32_t i, int32_t j) const { return distortions[kStepCount * i + j]; }
};

// Rows of six unsigned candidates, candidateCount per block, for the blocks marked searched.
struct MaskedRows {
    const uint32_t* distortions;
    const uint32_t* rates;
    const uint32_t* count;
    const uint32_t* searched;
    int32_t blocks;
    int32_t Blocks() const { return blocks; }
    bool Searched(int32_t i) const { return searched[i] != 0; }
    // Turns a count into the highest index, so 4 candidates give 3. For a marked block the caller
    // has already checked 1 to 6 candidates, which gives 0 to 5.
    int32_t Last(int32_t i) const { return static_cast<int32_t>(count[i]) - 1; }
    uint32_t Rate(int32_t i, int32_t j) const { return rates[6 * i + j]; }
    uint32_t Distortion(int32_t i, int32_t j) const { return distortions[6 * i + j]; }
};

}  // namespace

DVStatus DVVideoSegment::PickCheapestStep(float lambda, const int32_t* stepRates,
                                          const float* stepDistortions, float* rateOut,
                                          float* distortionOut, int32_t* stepOut) {
    if (stepRates == nullptr || stepDistortions == nullptr || rateOut == nullptr ||
        distortionOut == nullptr || stepOut == nullptr) {
        return kDVErrInvalidPointer;
    }
    int32_t step = 0;
    // Fails when lambda makes every step cost 1e10 or more; the three outputs then keep their old
    // values.
    if (!CheapestStep(lambda, stepRates, stepDistortions, &step)) return kDVErrInvalidRateControl;
    *rateOut = static_cast<float>(stepRates[step]);
    *distortionOut = stepDistortions[step];
    *stepOut = step;
    return kDVOk;
}

// Narrows a bracket of two lambdas until the summed rates of the blocks' cheapest steps come close
// to the budget from below. StepRateTable and StepDistortionTable must be filled beforehand; the
// chosen steps go to StepChoice.
DVStatus DVVideoSegment::SearchBlockStepsFloat(int32_t bitBudget) {
    const int32_t n = blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;
    const float budget = static_cast<float>(bitBudget);

    // Rate and distortion sums of every block's cheapest step at lambda.
    auto sums = [&](float lambda, float* rate) {
        float r = 0.0f;
        for (int32_t i = 0; i < blocks; ++i) {
            int32_t k = 0;
            if (!CheapestStep(lambda, StepRateTable[i], StepDistortionTable[i], &k)) return false;
            r += static_cast<float>(StepRateTable[i][k]);
        }
        *rate = r;
        return true;
    };
    // lambdaHi is the end with few bits, and lambdaLo, at 0, the end with the least distortion
    // whatever the rate. The loop below moves one end per pass, for at most 16 passes.
    float lambdaHi = 10000.0f, lambdaLo = 0.0f, lambdaPrev = 0.0f;
    float sumHi = 0.0f, sumLo = 0.0f;
    for (int32_t iteration = 0; iteration < 16; ++iteration) {
        float dR = 0.0f, dD = 0.0f;
        sumHi = sumLo = 0.0f;
        for (int32_t i = 0; i < blocks; ++i) {
            const int32_t* rate = StepRateTable[i];
            const float* distortion = StepDistortionTable[i];
            int32_t kh = 0, kl = 0;
            if (!CheapestStep(lambdaHi, rate, distortion, &kh) ||
                !CheapestStep(lambdaLo, rate, distortion, &kl)) {
                return kDVErrInvalidRateControl;
            }
            sumHi += static_cast<float>(rate[kh]);
            sumLo += static_cast<float>(rate[kl]);
            dR += static_cast<float>(rate[kl]) - static_cast<float>(rate[kh]);
            dD += distortion[kl] - distortion[kh];
        }
        // Both ends spend the same number of bits, so there is nothing left to narrow, and the
        // division below would be by zero.
        if (dR == 0.0f) break;
        // The next lambda is the slope between the two ends. If the high end gives 400 bits and
        // distortion 900, the low end 1000 bits and 300, then dD / dR is -600 / 600 and lambda is
        // 1. The tiny term keeps lambda above zero when dD is 0.
        const float lambda =
            static_cast<float>(static_cast<double>(std::fabs(dD / dR)) + 1e-20);
        // Stops once lambda hardly moves. As lambdaPrev starts at 0, a first lambda below 0.001
        // ends the search as well.
        if (std::fabs(static_cast<double>(lambda) - static_cast<double>(lambdaPrev)) < 0.001) break;
        float r = 0.0f;
        if (!sums(lambda, &r)) return kDVErrInvalidRateControl;
        // The new lambda spends just what the high end does, so moving an end to it would gain
        // nothing.
        if (std::fabs(r - sumHi) == 0.0f) break;
        // A total within the budget lowers the high end, to spend more of the budget; a total
        // above it raises the low end.
        if (r <= budget) {
            lambdaHi = lambda;
        } else {
            lambdaLo = lambda;
        }
        lambdaPrev = lambda;
    }
    // With a budget of 1000, sums of 700 (high) and 950 (low) take lambdaLo, as both fit and it
    // spends more. Sums of 700 and 1200 take lambdaHi, the only end that fits.
    float lambda = lambdaLo;
    if (sumHi <= budget) lambda = lambdaHi;
    if (sumHi <= budget && sumLo <= budget && sumHi < sumLo) lambda = lambdaLo;

    float chosen = 0.0f;
    for (int32_t i = 0; i < blocks; ++i) {
        int32_t k = 0;
        if (!CheapestStep(lambda, StepRateTable[i], StepDistortionTable[i], &k)) {
            return kDVErrInvalidRateControl;
        }
        StepChoice[i] = k;
        chosen += static_cast<float>(StepRateTable[i][k]);
    }
    // StepChoice is filled even if the total is over the budget; the status alone tells the caller
    // that the choice does not fit.
    return chosen <= budget ? kDVOk : kDVErrInvalidRateControl;
}

// lastCandidate works in both directions: on entry it holds each block's highest allowed
// candidate, and the search then writes its choices there.
DVStatus DVVideoSegment::SearchStepsByCount(int32_t reserved, int32_t bitBudget,
                                            const int32_t* distortions, const int32_t* rates,
                                            int32_t* lastCandidate, int32_t* totalOut) {
    (void)reserved;
    if (distortions == nullptr || rates == nullptr || lastCandidate == nullptr ||
        totalOut == nullptr) {
        return kDVErrInvalidPointer;
    }
    const int32_t n = blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;
    // All limits are checked before the search starts, so one outside 0 to 8 is refused with the
    // caller's array unchanged.
    for (int32_t i = 0; i < blocks; ++i) {
        if (lastCandidate[i] < 0 || lastCandidate[i] >= kStepCount) return kDVErrInvalidParameter;
    }
    // The search reads the limits from this copy while it writes choices to lastCandidate. Without
    // the copy, a written choice would replace the limit of its block.
    int32_t last[kSegmentMaxBlocks];
    for (int32_t i = 0; i < blocks; ++i) last[i] = lastCandidate[i];
    const CountedRows rows{distortions, rates, last, blocks};
    float total = 0.0f;
    const ListSearchResult result = RunListSearch(rows, bitBudget, lastCandidate, &total);
    if (result.status != kDVOk) return result.status;
    *totalOut = ClampToInt32(static_cast<double>(total));
    return kDVOk;
}

DVStatus DVVideoSegment::ChooseMacroblockStepsMasked(uint32_t reserved, int32_t bitBudget,
                                                     const uint32_t* distortions,
                                                     const uint32_t* rates,
                                                     const uint32_t* candidateCount,
                                                     uint32_t reserved2, uint32_t* totalOut,
                                                     uint32_t* choicesOut) {
    (void)reserved;
    (void)reserved2;
    if (distortions == nullptr || rates == nullptr || candidateCount == nullptr ||
        totalOut == nullptr || choicesOut == nullptr) {
        return kDVErrInvalidPointer;
    }
    const int32_t n = blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;
    // Only blocks marked in blockSearchFlags need a valid count; an unmarked block may have any,
    // including 0.
    for (int32_t i = 0; i < blocks; ++i) {
        if (blockSearchFlags[i] != 0 && (candidateCount[i] < 1 || candidateCount[i] > 6)) {
            return kDVErrInvalidParameter;
        }
    }
    const MaskedRows rows{distortions, rates, candidateCount, blockSearchFlags, blocks};
    // Choices are gathered locally, so choicesOut and totalOut stay unchanged when the search
    // fails.
    int32_t choices[kSegmentMaxBlocks];
    // Summed in 64 bits because the rates are unsigned 32-bit values; a total too large for
    // totalOut is stored as 0xFFFFFFFF.
    int64_t total = 0;
    const ListSearchResult result = RunListSearch(rows, bitBudget, choices, &total);
    if (result.status != kDVOk) return result.status;
    for (int32_t i = 0; i < blocks; ++i) {
        // With the last candidates over the budget every block with candidates takes its last.
        choicesOut[i] = result.lastCandidatesOverBudget && candidateCount[i] != 0
                            ? candidateCount[i] - 1
                            : static_cast<uint32_t>(choices[i]);
    }
    *totalOut = total > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
    return kDVOk;
}

DVStatus DVVideoSegment::MapStepToQuantizer(uint32_t step, uint32_t* qnoOut, uint32_t* classOut,
                                            uint8_t bigAmplitudeFlag) {
    // Higher steps mean lower QNOs, and from step 1 on class 3 sits lower than class 2: step 3
    // gives QNO 11 in class 2 but 9 in class 3.
    static const uint32_t kQnoClass2[kStepCount] = {15, 14, 13, 11, 9, 7, 5, 3, 1};
    static const uint32_t kQnoClass3[kStepCount] = {15, 13, 11, 9, 7, 5, 3, 1, 0};
    if (qnoOut == nullptr || classOut == nullptr) return kDVErrInvalidPointer;
    *classOut = bigAmplitudeFlag ? 3u : 2u;
    // The class is already stored at this point, so a refused step still sets classOut and leaves
    // only qnoOut alone.
    if (step >= static_cast<uint32_t>(kStepCount)) return kDVErrInvalidParameter;
    *qnoOut = bigAmplitudeFlag ? kQnoClass3[step] : kQnoClass2[step];
    return kDVOk;
}
