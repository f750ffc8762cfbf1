// Resampler framework: the factory, the object and its work blocks, Initialize and its filter
// selection, the constant filter tables, and the checks every Process body makes first.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <typeinfo>

#include "tests/support/resampler_test_support.h"
#include "transforms/resampler.h"
#include "transforms/resampler_testing.h"

namespace {

using namespace resampler_test;

// A nonzero portable option gives the CBase classes. Selector 1 alone gives a Quality class, and
// other values, such as -3 and 2, fall back to Draft.
TEST(ResamplerFactory, PicksTheClassFromOptionsAndSelector) {
    struct Case {
        uint32_t portable;
        int32_t selector;
        // Held by reference because std::type_info cannot be copied.
        const std::type_info& type;
    } cases[] = {
        {7, 1, typeid(CBaseQualityPolyLine)}, {1, 0, typeid(CBaseDraftPolyLine)}, {1, -3, typeid(CBaseDraftPolyLine)},
        {0, 1, typeid(COptQualityPolyLine)},  {0, 0, typeid(COptiDraftPolyLine)}, {0, 2, typeid(COptiDraftPolyLine)},
    };
    for (const Case& c : cases) {
        FormatterOptions options(c.portable, 0);
        std::unique_ptr<CResampler> r(CreateResampler(&options, c.selector));
        ASSERT_NE(r, nullptr);
        // typeid on the dereferenced pointer yields the dynamic type of the object, which needs
        // the non-null check above it.
        EXPECT_EQ(typeid(*r), c.type) << c.portable << " " << c.selector;
    }
    EXPECT_EQ(CreateResampler(nullptr, 1), nullptr);
}

TEST(ResamplerObject, ConstructionValuesAndAlignedViews) {
    FormatterOptions options(0, 0);
    std::unique_ptr<CResampler> r(CreateResampler(&options, 1));
    // buffersOk is already 1 here because the work blocks are allocated during construction, while
    // initialized waits for Initialize.
    EXPECT_EQ(r->buffersOk, 1u);
    EXPECT_EQ(r->initialized, 0);
    EXPECT_EQ(r->outputMode, 0);
    EXPECT_EQ(r->scaleFactor, 1u);
    EXPECT_EQ(r->layoutCode, 1u);
    EXPECT_EQ(r->colorFamily, 4u);
    EXPECT_EQ(r->fieldInterleave, 1u);
    EXPECT_EQ(r->filterKind, 0u);
    EXPECT_EQ(r->phaseTable, nullptr);
    EXPECT_EQ(r->upFilters, nullptr);
    EXPECT_EQ(r->destBase, nullptr);
    // block is the raw allocation and view the 16-byte aligned pointer into it. Aligning can skip
    // up to 15 bytes, so room is the block size less 15, for example 1968 - 15 = 1953 bytes for
    // the luma line.
    struct View {
        uint8_t* block;
        uint8_t* view;
        size_t room;
    } views[] = {{r->lumaLineBlock, r->lumaLine, 1953},
                 {r->cbLineBlock, r->cbLine, 993},
                 {r->crLineBlock, r->crLine, 993},
                 {r->workLineBlock, r->workLine, 7761}};
    for (const View& v : views) {
        ASSERT_NE(v.block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(v.view) % 16, 0u);
        EXPECT_GE(v.view, v.block);
        EXPECT_LT(v.view, v.block + 16);
        EXPECT_EQ(v.room, (v.block == r->lumaLineBlock ? 1968u : (v.block == r->workLineBlock ? 7776u : 1008u)) - 15);
    }
    EXPECT_NE(r->padBuffer, nullptr);
}

TEST(ResamplerObject, FailedBlockAllocationLeavesItNullAndTheRestFreed) {
    const int64_t before = resampler_testing::LiveAllocations();
    // The hook lets this many allocations succeed and fails the next. With failing = 2 the luma
    // and Cb blocks exist, and the Cr, work and pad blocks are null, which also fixes the order of
    // allocation.
    for (int32_t failing = 0; failing < 5; ++failing) {
        resampler_testing::FailAllocationsAfter(failing);
        FormatterOptions options(1, 0);
        // The factory still returns an object when a block is missing, so callers learn of the
        // failure from buffersOk and not from a null pointer. The selector alternates so that both
        // the Draft and the Quality class are tried.
        std::unique_ptr<CResampler> r(CreateResampler(&options, failing % 2));
        // Switched off right after construction, so that the failure is confined to the object's
        // own blocks.
        resampler_testing::FailAllocationsAfter(-1);
        EXPECT_EQ(r->buffersOk, 0u);
        uint8_t* blocks[] = {r->lumaLineBlock, r->cbLineBlock, r->crLineBlock, r->workLineBlock, r->padBuffer};
        // padBuffer has no aligned view, so its slot is a placeholder that the loop skips at k =
        // 4.
        uint8_t* viewsOf[] = {r->lumaLine, r->cbLine, r->crLine, r->workLine, nullptr};
        for (int32_t k = 0; k < 5; ++k) {
            EXPECT_EQ(blocks[k] == nullptr, k >= failing) << failing << " " << k;
            if (k < 4) {
                EXPECT_EQ(viewsOf[k] == nullptr, k >= failing);
            }
        }
        // The live count rises by exactly the number of blocks that succeeded, so the hook does
        // not count the object itself.
        EXPECT_EQ(resampler_testing::LiveAllocations() - before, failing);
        // Such an object does not process.
        ResamplerParams p = DraftParams(1, 720, 2, 960);
        p.outputMode = 1;
        // Initialize does not look at buffersOk and succeeds, which leaves it to Process to refuse
        // the object with 3.
        EXPECT_EQ(r->Initialize(&p), 0);
        std::vector<uint8_t> src(720 * 2 * 2);
        std::vector<uint8_t> raster(1920 * 2);
        RecordingSink sink(0, 0);
        ResampleRegion region{0, 2, nullptr, raster.data()};
        EXPECT_EQ(r->Process(src.data(), nullptr, &sink, &region), 3);
        EXPECT_TRUE(sink.calls.empty());
        r.reset();
        EXPECT_EQ(resampler_testing::LiveAllocations(), before);
    }
}

// ---------------------------------------------------------------------------------------

TEST(ResamplerInitialize, SelectsTheFiltersByKindAndScale) {
    // Pointers are compared, not contents, because several tables are equal copies at different
    // addresses. Kinds 1 and 3 share their filters but have their own phase tables, and scales 2
    // and 4 choose between the two copies of a kind. Kind 4 and scale 3 have no table.
    struct Case {
        uint32_t kind;
        uint32_t scale;
        const FilterDescriptor *upLuma, *upChroma, *downLuma, *downChroma;
        const int16_t* table;  // expected phaseTable on a new object
    } cases[] = {
        {1, 2, &Up3to4Filter, &Up3to4Filter, &Down4to3Filter, &Down4to3Filter, DraftPhaseTable4[0].data()},
        {1, 4, &Up3to4Filter, &Up3to4Filter, &Down4to3Filter, &Down4to3Filter, DraftPhaseTable4[1].data()},
        {3, 2, &Up3to4Filter, &Up3to4Filter, &Down4to3Filter, &Down4to3Filter, DraftPhaseTable4[2].data()},
        {3, 4, &Up3to4Filter, &Up3to4Filter, &Down4to3Filter, &Down4to3Filter, DraftPhaseTable4[3].data()},
        {2, 2, &Up2to3Filter[0], &Up2to3Filter[1], &Down3to2Filter[0], &Down3to2Filter[1], DraftPhaseTable3[0].data()},
        {2, 4, &Up2to3Filter[0], &Up2to3Filter[1], &Down3to2Filter[0], &Down3to2Filter[1], DraftPhaseTable3[1].data()},
        {4, 2, &Up1to4Filter, &Up1to4Filter, &Down4to1Filter, &Down4to1Filter, nullptr},
        {1, 3, &Up3to4Filter, &Up3to4Filter, &Down4to3Filter, &Down4to3Filter, nullptr},
    };
    for (const Case& c : cases) {
        FormatterOptions options(1, 0);
        // A new object for each case is needed because phaseTable keeps its earlier value when a
        // selection has no table.
        std::unique_ptr<CResampler> r(CreateResampler(&options, 1));
        ResamplerParams p;
        p.filterKind = c.kind;
        p.scaleFactor = c.scale;
        EXPECT_EQ(r->Initialize(&p), 0);
        EXPECT_EQ(r->upLuma, c.upLuma);
        EXPECT_EQ(r->upChroma, c.upChroma);
        EXPECT_EQ(r->downLuma, c.downLuma);
        EXPECT_EQ(r->downChroma, c.downChroma);
        EXPECT_EQ(r->phaseTable, c.table) << c.kind << " " << c.scale;
        // These pointers refer to members of the object itself, so they are valid only while the
        // object lives.
        EXPECT_EQ(r->upFilters, &r->upLuma);
        EXPECT_EQ(r->downFilters, &r->downLuma);
    }
    // A later selection without a table for its scale keeps the earlier table.
    FormatterOptions options(1, 0);
    std::unique_ptr<CResampler> r(CreateResampler(&options, 0));
    ResamplerParams p;
    p.filterKind = 2;
    p.scaleFactor = 2;
    r->Initialize(&p);
    // Kind 1 at scale 3 ends up with the table chosen earlier for kind 2, so a non-null phaseTable
    // does not prove that it belongs to the current filterKind.
    for (uint32_t kind : {4u, 1u}) {
        p.filterKind = kind;
        p.scaleFactor = 3;
        EXPECT_EQ(r->Initialize(&p), 0);
        EXPECT_EQ(r->phaseTable, DraftPhaseTable3[0].data());
    }
}

TEST(ResamplerInitialize, CopiesEveryFieldAndRefusesUnknownKinds) {
    FormatterOptions options(1, 0);
    std::unique_ptr<CResampler> r(CreateResampler(&options, 1));
    EXPECT_EQ(r->Initialize(nullptr), 1);
    EXPECT_EQ(r->initialized, 0);

    // Nearly every field gets its own value, so two fields swapped in the copy would show. The
    // negative rowBytes also checks that its sign survives.
    ResamplerParams p;
    p.outputMode = 1;
    p.srcWidth = 11;
    p.reservedA = 12;
    p.srcLines = 13;
    p.scaleFactor = 14;
    p.layoutCode = 15;
    p.colorFamily = 16;
    p.rowBytes = -17;
    p.interFieldGap = 18;
    p.filterKind = 0;
    p.dstWidth = 19;
    p.fieldLines = 20;
    p.scanCode = 21;
    p.draftPhaseCount = 22;
    p.draftPhaseStep = 23;
    p.draftDivisor = 24;
    p.fieldInterleave = 25;
    p.inputOffset = 26;
    p.draftTaps = 27;
    // Kind 0 is refused only after the fields are copied and initialized is set, so a result of 3
    // does not mean that the object is unchanged.
    EXPECT_EQ(r->Initialize(&p), 3);
    EXPECT_EQ(r->initialized, 1);
    EXPECT_EQ(r->outputMode, 1);
    EXPECT_EQ(r->srcWidth, 11);
    EXPECT_EQ(r->reservedA, 12u);
    EXPECT_EQ(r->srcLines, 13);
    EXPECT_EQ(r->scaleFactor, 14u);
    EXPECT_EQ(r->layoutCode, 15u);
    EXPECT_EQ(r->colorFamily, 16u);
    EXPECT_EQ(r->rowBytes, -17);
    EXPECT_EQ(r->interFieldGap, 18);
    EXPECT_EQ(r->filterKind, 0u);
    EXPECT_EQ(r->dstWidth, 19);
    EXPECT_EQ(r->fieldLines, 20);
    EXPECT_EQ(r->scanCode, 21u);
    EXPECT_EQ(r->draftPhaseCount, 22);
    EXPECT_EQ(r->draftPhaseStep, 23);
    EXPECT_EQ(r->draftDivisor, 24);
    EXPECT_EQ(r->fieldInterleave, 25u);
    EXPECT_EQ(r->inputOffset, 26u);
    EXPECT_EQ(r->draftTaps, 27);
    EXPECT_EQ(r->upLuma, nullptr);
    EXPECT_EQ(r->upFilters, nullptr);

    // Initialised but with no filters ever selected: Process refuses.
    std::vector<int16_t> src(64);
    RecordingSink sink(0, 0);
    std::vector<uint8_t> raster(64);
    ResampleRegion region{0, 1, nullptr, raster.data()};
    // The initialized flag alone is not enough to run, since the filter pointers must also have
    // been set by a known kind.
    EXPECT_EQ(r->Process(src.data(), raster.data(), &sink, &region), 3);
    EXPECT_TRUE(sink.calls.empty());

    // A refused kind after a good one keeps the earlier selection.
    p.filterKind = 2;
    r->Initialize(&p);
    p.filterKind = 9;
    EXPECT_EQ(r->Initialize(&p), 3);
    EXPECT_EQ(r->upLuma, &Up2to3Filter[0]);
    // The new kind number is stored although the filters are still those of kind 2, so filterKind
    // and the selected filters can disagree after a refusal.
    EXPECT_EQ(r->filterKind, 9u);
}

// ---------------------------------------------------------------------------------------

TEST(ResamplerTables, DescriptorsAreConsistentAndCopiesDistinct) {
    // phaseSum is the gain of one phase. Each phase of a filter must have the same sum, or a flat
    // picture would come out with a ripple. Up1to4Filter sums to 512, so its results are scaled by
    // a shift of 9 where a sum of 2048 takes 11.
    struct Case {
        const FilterDescriptor* d;
        int32_t phaseSum;
    } cases[] = {{&Up3to4Filter, 2048},      {&Down4to3Filter, 2048},    {&Up2to3Filter[0], 2048},
                 {&Up2to3Filter[1], 2048},   {&Down3to2Filter[0], 2048}, {&Down3to2Filter[1], 2048},
                 {&Up1to4Filter, 512},       {&Down4to1Filter, 2048}};
    for (const Case& c : cases) {
        const FilterDescriptor& d = *c.d;
        int32_t start = 0;
        for (int32_t p = 0; p < 11; ++p) {
            if (p >= d.phaseCount) {
                // The values are combined with OR, so the result is zero exactly when the three of
                // them are zero.
                EXPECT_EQ(d.tapOffset[p] | d.coefStart[p] | d.tapCount[p], 0);
                continue;
            }
            // Phases are packed back to back, so each one starts where the taps of the previous
            // one end.
            EXPECT_EQ(d.coefStart[p], start);
            EXPECT_EQ(std::accumulate(d.coef + start, d.coef + start + d.tapCount[p], 0), c.phaseSum);
            start += d.tapCount[p];
        }
        for (int32_t k = start; k < 63; ++k) EXPECT_EQ(d.coef[k], 0);
    }
    EXPECT_NE(&Up2to3Filter[0], &Up2to3Filter[1]);
    // The luma and chroma copies hold equal bytes at different addresses, which is what lets the
    // selection test tell them apart.
    EXPECT_EQ(std::memcmp(&Up2to3Filter[0], &Up2to3Filter[1], sizeof(FilterDescriptor)), 0);
    EXPECT_EQ(std::memcmp(&Down3to2Filter[0], &Down3to2Filter[1], sizeof(FilterDescriptor)), 0);
    // Up1to4Filter is zero-stuffed: nonzero taps only at every fourth position.
    for (int32_t p = 0; p < 4; ++p)
        for (int32_t k = 0; k < 15; ++k)
            if (Up1to4Filter.coef[Up1to4Filter.coefStart[p] + k] != 0) {
                // Phase 0 therefore has taps at positions 3, 7 and 11, and phase 3 at 0, 4, 8 and
                // 12. The other positions would meet the stuffed zeros.
                EXPECT_EQ((p + k) % 4, 3);
            }

    // Some rows miss 2048 by one. For a flat 255 that gives 255 * 2049 / 2048 = 255.12 or 255 *
    // 2047 / 2048 = 254.88, and both still round to 255.
    const int32_t sums4[] = {2048, 2049, 2049, 2048}, sums3[] = {2047, 2048, 2047};
    for (const auto& copy : DraftPhaseTable4)
        for (int r = 0; r < 4; ++r) EXPECT_EQ(std::accumulate(copy.row[r], copy.row[r] + 8, 0), sums4[r]);
    for (const auto& copy : DraftPhaseTable3)
        for (int r = 0; r < 3; ++r) EXPECT_EQ(std::accumulate(copy.row[r], copy.row[r] + 8, 0), sums3[r]);
    EXPECT_NE(DraftPhaseTable4[0].data(), DraftPhaseTable4[3].data());
    EXPECT_EQ(std::memcmp(&DraftPhaseTable4[0], &DraftPhaseTable4[3], sizeof DraftPhaseTable4[0]), 0);
}

// ---------------------------------------------------------------------------------------

// Process checks, in order, for each of the four classes.
TEST(ResamplerProcess, ChecksPointersThenStateThenLineCount) {
    for (int form = 0; form < 4; ++form) {
        // Bit 0 of form picks SIMD and bit 1 Quality, so the four forms cover the four classes.
        const bool simd = form & 1, quality = form & 2;
        SCOPED_TRACE(form);
        FormatterOptions options(simd ? 0 : 1, 0);
        std::unique_ptr<CResampler> r(CreateResampler(&options, quality ? 1 : 0));
        std::vector<uint8_t> src(720 * 2 * 4), dst(960 * 2 * 4), raster(1920 * 4);
        RecordingSink sink(0, 0);
        ResampleRegion region{0, 1, nullptr, raster.data()};

        EXPECT_EQ(r->Process(src.data(), dst.data(), &sink, nullptr), 1);
        EXPECT_EQ(r->Process(nullptr, dst.data(), &sink, &region), 1);
        // Quality accepts a null sink at this stage because its planar path needs none, so the
        // call gets as far as the state check and answers 3.
        EXPECT_EQ(r->Process(src.data(), dst.data(), nullptr, &region), quality ? 3 : 1);  // Draft needs the sink
        EXPECT_EQ(r->Process(src.data(), dst.data(), &sink, &region), 3);                  // not initialised
        // The refused calls returned before storing the destination.
        EXPECT_EQ(r->destBase, nullptr);

        ResamplerParams p = quality ? QualityParams(1, 1, 720, 2, 960) : DraftParams(1, 720, 2, 960);
        ASSERT_EQ(r->Initialize(&p), 0);
        // An empty range succeeds without a sink call, yet destBase is still stored. The offsets
        // 5, 7 and 9 differ so that each check proves a fresh store.
        ResampleRegion none{0, 0, nullptr, raster.data() + 5};
        EXPECT_EQ(r->Process(src.data(), dst.data(), &sink, &none), 0);
        EXPECT_EQ(r->destBase, raster.data() + 5);
        // A negative count is treated like zero and is not an error.
        none.lineCount = -4;
        none.destination = raster.data() + 7;
        EXPECT_EQ(r->Process(src.data(), dst.data(), &sink, &none), 0);
        EXPECT_EQ(r->destBase, raster.data() + 7);
        EXPECT_TRUE(sink.calls.empty());
        if (quality) {
            // Sink path: a missing sink answers 1 once destBase has been set.
            ResampleRegion one{0, 1, nullptr, raster.data() + 9};
            EXPECT_EQ(r->Process(src.data(), dst.data(), nullptr, &one), 1);
            EXPECT_EQ(r->destBase, raster.data() + 9);
        }
    }
}

}  // namespace
