// Constant filter data of the resamplers: the polyphase descriptors of the Quality classes
// and the phase tables of the Draft classes. Read-only, shared by every object.
#pragma once

#include <cstddef>
#include <cstdint>

// One polyphase filter: per group of inputStep input samples, phaseCount outputs; phase p
// sums tapCount[p] samples of the edge-padded line from group position + tapOffset[p] with
// the coefficients from coef[coefStart[p]]. Entries beyond phaseCount are 0.
struct FilterDescriptor {
    int32_t phaseCount;
    int32_t inputStep;
    int32_t edgeCount;  // copies of the first sample before the line (edgeCount + 1 of the last after it)
    int32_t tapOffset[11];
    int32_t coefStart[11];
    int32_t tapCount[11];
    int32_t coef[63];
};
static_assert(sizeof(FilterDescriptor) == 99 * sizeof(int32_t));

namespace resampler_tables_detail {

struct PhaseSpec {
    int32_t tapOffset;
    int32_t tapCount;
    int32_t coef[16];
};

template <size_t N>
constexpr FilterDescriptor MakeDescriptor(int32_t inputStep, int32_t edgeCount, const PhaseSpec (&phases)[N]) {
    static_assert(N >= 1 && N <= 11);
    FilterDescriptor d{};
    d.phaseCount = static_cast<int32_t>(N);
    d.inputStep = inputStep;
    d.edgeCount = edgeCount;
    int32_t start = 0;
    for (size_t p = 0; p < N; ++p) {
        d.tapOffset[p] = phases[p].tapOffset;
        d.coefStart[p] = start;
        d.tapCount[p] = phases[p].tapCount;
        for (int32_t k = 0; k < phases[p].tapCount; ++k) d.coef[start + k] = phases[p].coef[k];
        start += phases[p].tapCount;
    }
    return d;
}

inline constexpr PhaseSpec kUp3to4[] = {
    {0, 7, {0, 0, 0, 2048, 0, 0, 0}},
    {0, 8, {-13, 62, -182, 577, 1834, -307, 109, -32}},
    {1, 8, {-30, 117, -333, 1270, 1270, -333, 117, -30}},
    {2, 8, {-32, 109, -307, 1834, 577, -182, 62, -13}},
};
inline constexpr PhaseSpec kDown4to3[] = {
    {0, 15, {-12, 34, -43, 0, 119, -292, 449, 1538, 449, -292, 119, 0, -43, 34, -12}},
    {1, 16, {-12, 19, 0, -61, 142, -170, 0, 1383, 968, -256, 0, 85, -73, 29, 0, -6}},
    {2, 16, {-6, 0, 29, -73, 85, 0, -256, 968, 1383, 0, -170, 142, -61, 0, 19, -12}},
};
inline constexpr PhaseSpec kUp2to3[] = {
    {0, 15, {0, 0, 0, 0, 0, 0, 0, 2048, 0, 0, 0, 0, 0, 0, 0}},
    {0, 16, {-6, 16, -33, 59, -100, 170, -312, 836, 1691, -402, 205, -119, 71, -40, 21, -9}},
    {1, 16, {-9, 21, -40, 71, -119, 205, -402, 1691, 836, -312, 170, -100, 59, -33, 16, -6}},
};
inline constexpr PhaseSpec kDown3to2[] = {
    {0, 15, {11, 0, -47, 82, 0, -248, 546, 1360, 546, -248, 0, 82, -47, 0, 11}},
    {1, 16, {0, 17, -34, 0, 107, -184, 0, 1118, 1118, 0, -184, 107, 0, -34, 17, 0}},
};
// Zero-stuffed: a coefficient at every fourth tap, each phase summing to 512.
inline constexpr PhaseSpec kUp1to4[] = {
    {0, 15, {0, 0, 0, 23, 0, 0, 0, 466, 0, 0, 0, 23, 0, 0, 0}},
    {1, 15, {0, 0, -23, 0, 0, 0, 413, 0, 0, 0, 131, 0, 0, 0, -9}},
    {2, 15, {0, -23, 0, 0, 0, 279, 0, 0, 0, 279, 0, 0, 0, -23, 0}},
    {3, 15, {-9, 0, 0, 0, 131, 0, 0, 0, 413, 0, 0, 0, -23, 0, 0}},
};
inline constexpr PhaseSpec kDown4to1[] = {
    {0, 15, {-38, -5, 48, 116, 189, 255, 300, 318, 300, 255, 189, 116, 48, -5, -38}},
};

}  // namespace resampler_tables_detail

// The eight descriptor records (Up2to3Filter and Down3to2Filter in two copies each: distinct
// objects with equal values, one for luma and one for chroma).
inline constexpr FilterDescriptor Up3to4Filter = resampler_tables_detail::MakeDescriptor(3, 3, resampler_tables_detail::kUp3to4);
inline constexpr FilterDescriptor Down4to3Filter =
    resampler_tables_detail::MakeDescriptor(4, 7, resampler_tables_detail::kDown4to3);
inline constexpr FilterDescriptor Up2to3Filter[2] = {
    resampler_tables_detail::MakeDescriptor(2, 7, resampler_tables_detail::kUp2to3),
    resampler_tables_detail::MakeDescriptor(2, 7, resampler_tables_detail::kUp2to3)};
inline constexpr FilterDescriptor Down3to2Filter[2] = {
    resampler_tables_detail::MakeDescriptor(3, 7, resampler_tables_detail::kDown3to2),
    resampler_tables_detail::MakeDescriptor(3, 7, resampler_tables_detail::kDown3to2)};
inline constexpr FilterDescriptor Up1to4Filter = resampler_tables_detail::MakeDescriptor(1, 1, resampler_tables_detail::kUp1to4);
inline constexpr FilterDescriptor Down4to1Filter =
    resampler_tables_detail::MakeDescriptor(4, 7, resampler_tables_detail::kDown4to1);

// Draft phase tables: row r holds the 8 Q11 taps of phase r, tap 0 for the newest sample.
// DraftPhaseTable4 (3 to 4) in four copies: kinds 1 and 3, scale factors 2 and 4;
// DraftPhaseTable3 (2 to 3) in two copies: kind 2, scale factors 2 and 4.
inline constexpr int kDraftTableTaps = 8;
template <int kRows>
struct DraftPhaseRows {
    int16_t row[kRows][kDraftTableTaps];
    const int16_t* data() const { return &row[0][0]; }
};

namespace resampler_tables_detail {
inline constexpr DraftPhaseRows<4> kDraftRows4 = {{{9, -5, -141, 1402, 960, -203, 26, 0},
                                                   {18, -72, 87, 1667, 478, -157, 28, 0},
                                                   {28, -157, 478, 1667, 87, -72, 18, 0},
                                                   {26, -203, 960, 1402, -141, -5, 9, 0}}};
inline constexpr DraftPhaseRows<3> kDraftRows3 = {{{10, -13, -114, 1460, 876, -198, 26, 0},
                                                   {22, -112, 263, 1702, 263, -112, 22, 0},
                                                   {26, -198, 876, 1460, -114, -13, 10, 0}}};
}  // namespace resampler_tables_detail

inline constexpr DraftPhaseRows<4> DraftPhaseTable4[4] = {
    resampler_tables_detail::kDraftRows4, resampler_tables_detail::kDraftRows4, resampler_tables_detail::kDraftRows4,
    resampler_tables_detail::kDraftRows4};
inline constexpr DraftPhaseRows<3> DraftPhaseTable3[2] = {resampler_tables_detail::kDraftRows3,
                                                          resampler_tables_detail::kDraftRows3};

// Coefficients of the Draft table `table` points at (one of the six copies), 0 for any
// other pointer.
inline int32_t DraftPhaseTableEntries(const int16_t* table) {
    for (const auto& copy : DraftPhaseTable4)
        if (table == copy.data()) return 4 * kDraftTableTaps;
    for (const auto& copy : DraftPhaseTable3)
        if (table == copy.data()) return 3 * kDraftTableTaps;
    return 0;
}
