/*
 * Checks how a CPU feature word becomes flags, how the flags pick one of four routine columns, and
 * what the dispatch table then holds. The probe and the table fill each happen once and latch in
 * shared state, so a test has to override the feature word before the first call that probes or
 * fills. Tables are compared as arrays of ten type-erased pointers: Entries reads them from a
 * table, and ExpectedColumn spells them out from the bound bodies. That comparison can only tell
 * columns apart while the bodies have different addresses, which a separate test checks.
 */
#include "dv/segment/cpu_dispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>

#include "dv/segment/cpu_dispatch_testing.h"

namespace {

using dvtest::AnyRoutine;
using dvtest::AsAnyRoutine;

// The reset runs on both sides of a test: before it, so that an earlier probe or fill cannot
// answer for this one, and after it, so that no overridden word or forced column leaks into later
// tests.
class CpuDispatchTest : public ::testing::Test {
protected:
    void SetUp() override { dvtest::ResetCpuDispatchState(); }
    void TearDown() override { dvtest::ResetCpuDispatchState(); }
};

// The order here must match the order in ExpectedColumn, because the two arrays are compared
// position by position. A new table entry has to be added to both, and the size of ten raised with
// it.
std::array<AnyRoutine, 10> Entries(const DispatchTable& t) {
    return {AsAnyRoutine(t.FetchAndForwardDCT),        AsAnyRoutine(t.InverseDCTAndStore),
            AsAnyRoutine(t.InverseDCTAndStoreHalf),    AsAnyRoutine(t.InverseDCTAndStoreQuarter),
            AsAnyRoutine(t.InverseDCTAndStoreWide),    AsAnyRoutine(t.InverseDCTAndStoreWideHalf),
            AsAnyRoutine(t.StoreFence),                AsAnyRoutine(t.ChromaFilter),
            AsAnyRoutine(t.CopyBlock64),               AsAnyRoutine(t.ZeroFill)};
}

// The routine of every entry by column, written out from the column table of the design.
std::array<AnyRoutine, 10> ExpectedColumn(DispatchColumn column) {
    const dvtest::DispatchBodies& b = dvtest::BoundDispatchBodies();
    auto r = [](auto f) { return AsAnyRoutine(f); };
    switch (column) {
        // There is a single portable inverse body, so it stands in all five inverse entries. Its
        // half, quarter and wide variants exist only as accelerated bodies.
        case DispatchColumn::kPortable:
            return {r(b.FetchAndForwardDCT), r(b.InverseDCTAndStore), r(b.InverseDCTAndStore),
                    r(b.InverseDCTAndStore), r(b.InverseDCTAndStore), r(b.InverseDCTAndStore),
                    r(b.StoreFence),         r(b.ChromaFilter),       r(b.CopyBlock64),
                    r(b.ZeroFill)};
        case DispatchColumn::kMmxAmdExtensions:
            return {r(b.FetchAndForwardDCT_MMX),        r(b.InverseDCTAndStore_MMX),
                    r(b.InverseDCTAndStoreHalf_MMX),    r(b.InverseDCTAndStoreQuarter_MMX),
                    r(b.InverseDCTAndStoreWide_MMX),    r(b.InverseDCTAndStoreWideHalf_MMX),
                    r(b.StoreFence_MMX),                r(b.ChromaFilter_MMX),
                    r(b.CopyBlock64_MMX),               r(b.ZeroFill_MMX)};
        // Differs from the AMD column in two places only: the forward DCT and the zero fill use
        // SSE bodies, and the other eight entries stay MMX.
        case DispatchColumn::kMmxSse:
            return {r(b.FetchAndForwardDCT_SSE),        r(b.InverseDCTAndStore_MMX),
                    r(b.InverseDCTAndStoreHalf_MMX),    r(b.InverseDCTAndStoreQuarter_MMX),
                    r(b.InverseDCTAndStoreWide_MMX),    r(b.InverseDCTAndStoreWideHalf_MMX),
                    r(b.StoreFence_MMX),                r(b.ChromaFilter_MMX),
                    r(b.CopyBlock64_MMX),               r(b.ZeroFill_SSE)};
        // Differs from kMmxSse only in the forward DCT and the half-size inverse. The zero fill
        // remains the SSE body.
        case DispatchColumn::kSse2:
            return {r(b.FetchAndForwardDCT_SSE2),       r(b.InverseDCTAndStore_MMX),
                    r(b.InverseDCTAndStoreHalf_SSE2),   r(b.InverseDCTAndStoreQuarter_MMX),
                    r(b.InverseDCTAndStoreWide_MMX),    r(b.InverseDCTAndStoreWideHalf_MMX),
                    r(b.StoreFence_MMX),                r(b.ChromaFilter_MMX),
                    r(b.CopyBlock64_MMX),               r(b.ZeroFill_SSE)};
    }
    // Reached only for a value outside the four columns. The result is then all null pointers,
    // which cannot match a filled table.
    return {};
}

// Kept by hand: a column missing from this list is skipped by the loops that claim to cover every
// column.
constexpr DispatchColumn kAllColumns[] = {DispatchColumn::kPortable,
                                          DispatchColumn::kMmxAmdExtensions,
                                          DispatchColumn::kMmxSse, DispatchColumn::kSse2};

bool SameFlags(const CpuFeatureFlags& a, const CpuFeatureFlags& b) {
    // Compares field by field, so a flag added to CpuFeatureFlags goes unchecked until it is added
    // here too.
    return a.probed == b.probed && a.mmxAndSse == b.mmxAndSse && a.hasMmx == b.hasMmx &&
           a.hasSse == b.hasSse && a.hasSse2 == b.hasSse2 &&
           a.hasAmdMmxExtensions == b.hasAmdMmxExtensions;
}

TEST(CpuFeatureWord, FixedWordAndVendorWithoutTouchingExtendedWord) {
    uint32_t word = 0;
    // A recognisable filler: if the call wrote the extended word at all, even with zero, the later
    // comparison would fail.
    uint32_t extended = 0xDEADBEEF;
    char vendor[16];
    std::memset(vendor, 'x', sizeof vendor);
    EXPECT_EQ(ReadCpuFeatureWord(&word, &extended, vendor), 1);
    // Bits 23, 25 and 26 are set: 0x00800000 + 0x02000000 + 0x04000000 = 0x06800000, the same word
    // the "Fixed" probe case builds from kMmx, kSse and kSse2.
    EXPECT_EQ(word, 0x06800000u);
    EXPECT_EQ(extended, 0xDEADBEEFu);
    // Twelve letters plus the terminating zero make 13 bytes, so the terminator is compared as
    // well.
    EXPECT_EQ(std::memcmp(vendor, "UnknownVendr\0", 13), 0);
    EXPECT_EQ(vendor[13], 'x') << "writes exactly 13 bytes";
    // Each output is optional: with all three pointers null the call still has to answer 1.
    EXPECT_EQ(ReadCpuFeatureWord(nullptr, nullptr, nullptr), 1);
}

TEST_F(CpuDispatchTest, ProbeOnThisMachineConfirmsMmxSseAndSse2Once) {
    EXPECT_TRUE(DetectCpuFeatures());
    // Taken as a copy, not a reference, so that the comparison at the end is against the flags as
    // they stood after the first probe.
    const CpuFeatureFlags first = GetCpuFeatureFlags();
    EXPECT_TRUE(first.probed);
    EXPECT_TRUE(first.hasMmx);
    EXPECT_TRUE(first.hasSse);
    EXPECT_TRUE(first.hasSse2);
    EXPECT_TRUE(first.mmxAndSse);
    EXPECT_FALSE(first.hasAmdMmxExtensions) << "the fixed vendor text is not AuthenticAMD";

    // A later call answers from the flags: even a changed feature word is not read again.
    dvtest::OverrideCpuFeatureWord(0, 0, "UnknownVendr");
    // A fresh read of the zero word would give false here, as FeatureWordZeroSelectsPortableColumn
    // shows, so true proves that the stored flags answered.
    EXPECT_TRUE(DetectCpuFeatures());
    EXPECT_TRUE(SameFlags(GetCpuFeatureFlags(), first));
}

TEST_F(CpuDispatchTest, ProbeOnThisMachineSelectsSse2Column) {
    EXPECT_FALSE(GetDispatchTable().built);
    InitDispatchTable();
    const DispatchTable& t = GetDispatchTable();
    EXPECT_TRUE(t.built);
    EXPECT_TRUE(GetCpuFeatureFlags().probed) << "filling the table runs the probe";
    EXPECT_EQ(Entries(t), ExpectedColumn(DispatchColumn::kSse2));
    const dvtest::DispatchBodies& b = dvtest::BoundDispatchBodies();
    // These three are exactly the entries in which the SSE2 column differs from the AMD one.
    // Comparing them by name does not depend on the position order that Entries and ExpectedColumn
    // share.
    EXPECT_EQ(t.FetchAndForwardDCT, b.FetchAndForwardDCT_SSE2);
    EXPECT_EQ(t.InverseDCTAndStoreHalf, b.InverseDCTAndStoreHalf_SSE2);
    EXPECT_EQ(t.ZeroFill, b.ZeroFill_SSE);
}

TEST_F(CpuDispatchTest, SecondInitChangesNothing) {
    // The AMD column is a column the real probe would not choose, and it differs from the probed
    // one in three entries, so an unwanted refill would be visible.
    dvtest::ForceDispatchColumn(DispatchColumn::kMmxAmdExtensions);
    const auto before = Entries(GetDispatchTable());
    InitDispatchTable();  // built flag set: the real probe result must not replace the column
    EXPECT_EQ(Entries(GetDispatchTable()), before);
    EXPECT_EQ(before, ExpectedColumn(DispatchColumn::kMmxAmdExtensions));
}

TEST_F(CpuDispatchTest, FeatureWordZeroSelectsPortableColumn) {
    // Has to come before DetectCpuFeatures, since the first probe fixes the flags until the next
    // reset.
    dvtest::OverrideCpuFeatureWord(0, 0, "UnknownVendr");
    EXPECT_FALSE(DetectCpuFeatures());
    const CpuFeatureFlags& f = GetCpuFeatureFlags();
    EXPECT_TRUE(f.probed);
    EXPECT_FALSE(f.mmxAndSse || f.hasMmx || f.hasSse || f.hasSse2 || f.hasAmdMmxExtensions);
    InitDispatchTable();
    EXPECT_TRUE(GetDispatchTable().built);
    EXPECT_EQ(Entries(GetDispatchTable()), ExpectedColumn(DispatchColumn::kPortable));
}

// One row of the probe test: the inputs for the overridden probe, then the flags and the column
// that must follow from them. The name also becomes the test name suffix, so it has to be unique
// and made of characters gtest accepts.
struct ProbeCase {
    const char* name;
    uint32_t featureWord;
    uint32_t extendedWord;
    const char* vendor;
    CpuFeatureFlags flags;  // expected, probed set
    DispatchColumn column;
};

// Deriving from CpuDispatchTest gives every case its own reset, without which the first case's
// latched flags would answer for all the others.
class ProbeSelection : public CpuDispatchTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeSelection, FlagsAndColumnFollowFeatureWord) {
    const ProbeCase& c = GetParam();
    dvtest::OverrideCpuFeatureWord(c.featureWord, c.extendedWord, c.vendor);
    // The return value means MMX and SSE together, not MMX alone: "MmxWithAmdExtensions" has
    // hasMmx set and still expects false.
    EXPECT_EQ(DetectCpuFeatures(), c.flags.mmxAndSse);
    EXPECT_TRUE(SameFlags(GetCpuFeatureFlags(), c.flags));
    // Checks the choice as a function of the flags alone, before InitDispatchTable applies it, so
    // a failure shows which of the two steps went wrong.
    EXPECT_EQ(SelectDispatchColumn(GetCpuFeatureFlags()), c.column);
    InitDispatchTable();
    EXPECT_EQ(Entries(GetDispatchTable()), ExpectedColumn(c.column));
}

// The first three are bits of the feature word, while kAmd belongs to the extended word. The AMD
// flag needs both kAmd and the AuthenticAMD vendor, and the AMD column needs hasMmx on top: kSse
// with kAmd sets the flag but still selects the portable column. When SSE and the AMD extensions
// are both present, the SSE side wins.
constexpr uint32_t kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26, kAmd = 1u << 22;
// flags: probed, mmxAndSse, hasMmx, hasSse, hasSse2, hasAmdMmxExtensions
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeSelection,
    ::testing::Values(
        ProbeCase{"Fixed", kMmx | kSse | kSse2, 0, "UnknownVendr",
                  {true, true, true, true, true, false}, DispatchColumn::kSse2},
        ProbeCase{"MmxSseNoSse2", kMmx | kSse, 0, "UnknownVendr",
                  {true, true, true, true, false, false}, DispatchColumn::kMmxSse},
        ProbeCase{"MmxWithAmdExtensions", kMmx, kAmd, "AuthenticAMD",
                  {true, false, true, false, false, true}, DispatchColumn::kMmxAmdExtensions},
        ProbeCase{"AmdBitWithOtherVendor", kMmx, kAmd, "UnknownVendr",
                  {true, false, true, false, false, false}, DispatchColumn::kPortable},
        ProbeCase{"AmdVendorWithoutBit", kMmx, 0, "AuthenticAMD",
                  {true, false, true, false, false, false}, DispatchColumn::kPortable},
        ProbeCase{"AmdExtensionsWithoutMmx", kSse, kAmd, "AuthenticAMD",
                  {true, false, false, true, false, true}, DispatchColumn::kPortable},
        ProbeCase{"SseAndAmdPreferSse", kMmx | kSse | kSse2, kAmd, "AuthenticAMD",
                  {true, true, true, true, true, true}, DispatchColumn::kSse2},
        ProbeCase{"Sse2WithoutMmx", kSse | kSse2, 0, "UnknownVendr",
                  {true, false, false, true, true, false}, DispatchColumn::kPortable}),
    [](const ::testing::TestParamInfo<ProbeCase>& p) { return std::string(p.param.name); });

TEST_F(CpuDispatchTest, EveryColumnHoldsItsRoutines) {
    for (DispatchColumn column : kAllColumns) {
        SCOPED_TRACE(static_cast<int>(column));
        const DispatchTable t = DispatchColumnRoutines(column);
        EXPECT_TRUE(t.built);
        EXPECT_EQ(Entries(t), ExpectedColumn(column));
        // No reset happens between rounds, so from the second round on this must replace a table
        // that is already built.
        dvtest::ForceDispatchColumn(column);
        EXPECT_EQ(Entries(GetDispatchTable()), ExpectedColumn(column));
        EXPECT_EQ(SelectDispatchColumn(GetCpuFeatureFlags()), column)
            << "forced flags must select the forced column";
        for (AnyRoutine r : Entries(GetDispatchTable())) EXPECT_NE(r, nullptr);
    }
}

// If two bodies shared one address, a table with the wrong one of them would still compare equal
// in the column tests. All 20 bodies are therefore required to be different.
TEST(CpuDispatchBodies, EveryNamedBodyIsDistinct) {
    const dvtest::DispatchBodies& b = dvtest::BoundDispatchBodies();
    const AnyRoutine all[] = {
        AsAnyRoutine(b.FetchAndForwardDCT),          AsAnyRoutine(b.FetchAndForwardDCT_MMX),
        AsAnyRoutine(b.FetchAndForwardDCT_SSE),      AsAnyRoutine(b.FetchAndForwardDCT_SSE2),
        AsAnyRoutine(b.InverseDCTAndStore),          AsAnyRoutine(b.InverseDCTAndStore_MMX),
        AsAnyRoutine(b.InverseDCTAndStoreHalf_MMX),  AsAnyRoutine(b.InverseDCTAndStoreHalf_SSE2),
        AsAnyRoutine(b.InverseDCTAndStoreQuarter_MMX),
        AsAnyRoutine(b.InverseDCTAndStoreWide_MMX),  AsAnyRoutine(b.InverseDCTAndStoreWideHalf_MMX),
        AsAnyRoutine(b.StoreFence),                  AsAnyRoutine(b.StoreFence_MMX),
        AsAnyRoutine(b.ChromaFilter),                AsAnyRoutine(b.ChromaFilter_MMX),
        AsAnyRoutine(b.CopyBlock64),                 AsAnyRoutine(b.CopyBlock64_MMX),
        AsAnyRoutine(b.ZeroFill),                    AsAnyRoutine(b.ZeroFill_MMX),
        AsAnyRoutine(b.ZeroFill_SSE),
    };
    std::set<AnyRoutine> distinct(std::begin(all), std::end(all));
    EXPECT_EQ(distinct.size(), std::size(all));
    // Needed next to the size check, because a single null pointer would count as one more
    // distinct value.
    EXPECT_EQ(distinct.count(nullptr), 0u);
}

TEST_F(CpuDispatchTest, PlaceholderInverseEntriesAnswerNotSupported) {
    for (DispatchColumn column : kAllColumns) {
        const DispatchTable t = DispatchColumnRoutines(column);
        const InverseDCTAndStoreRoutine inverse[] = {
            t.InverseDCTAndStore, t.InverseDCTAndStoreHalf, t.InverseDCTAndStoreQuarter,
            t.InverseDCTAndStoreWide, t.InverseDCTAndStoreWideHalf};
        for (InverseDCTAndStoreRoutine r : inverse) {
            // Only placeholders may be called with these arguments; a real body would be handed
            // null pointers. Once all inverse bodies are real, the loop has nothing left to call.
            if (!dvtest::IsDispatchPlaceholder(AsAnyRoutine(r))) continue;  // real body bound
            EXPECT_EQ(r(nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr), kDVErrNotSupported);
        }
    }
}

TEST_F(CpuDispatchTest, ResetClearsFlagsAndTable) {
    // Fills flags and table first, so that the reset has something to clear.
    InitDispatchTable();
    dvtest::ResetCpuDispatchState();
    EXPECT_TRUE(SameFlags(GetCpuFeatureFlags(), CpuFeatureFlags{}));
    const DispatchTable& t = GetDispatchTable();
    EXPECT_FALSE(t.built);
    // The reset must null the pointers as well as drop the built flag.
    for (AnyRoutine r : Entries(t)) EXPECT_EQ(r, nullptr);
}

}  // namespace
