// The dispatch table routes to the kernel bodies: the portable column to the portable
// routines, every SIMD column to the SIMD forms of the fence, copy and zero fill.
#include <gtest/gtest.h>

#include "dv/kernels/kernels.h"
#include "dv/segment/cpu_dispatch.h"
#include "dv/segment/cpu_dispatch_testing.h"

namespace {

using dvtest::AsAnyRoutine;

// The selected column is state shared by the whole process. Resetting it on both sides of a test
// keeps a forced column from reaching the next one, and lets each test force its own before it
// asks for the table.
class KernelsDispatchTest : public ::testing::Test {
protected:
    void SetUp() override { dvtest::ResetCpuDispatchState(); }
    void TearDown() override { dvtest::ResetCpuDispatchState(); }
};

TEST_F(KernelsDispatchTest, PortableColumnHoldsThePortableBodies) {
    dvtest::ForceDispatchColumn(DispatchColumn::kPortable);
    const DispatchTable& t = GetDispatchTable();
    EXPECT_EQ(t.FetchAndForwardDCT, &FetchAndForwardDCT);
    // The five inverse entries share one portable body, so a separate routine for any of the sizes
    // would fail here.
    for (InverseDCTAndStoreRoutine r : {t.InverseDCTAndStore, t.InverseDCTAndStoreHalf,
                                        t.InverseDCTAndStoreQuarter, t.InverseDCTAndStoreWide,
                                        t.InverseDCTAndStoreWideHalf})
        EXPECT_EQ(r, &InverseDCTAndStore);
    EXPECT_EQ(t.StoreFence, &StoreFence);
    EXPECT_EQ(t.CopyBlock64, &CopyBlock64);
    EXPECT_EQ(t.ZeroFill, &ZeroFill);
    EXPECT_FALSE(dvtest::IsDispatchPlaceholder(AsAnyRoutine(t.FetchAndForwardDCT)));
    EXPECT_FALSE(dvtest::IsDispatchPlaceholder(AsAnyRoutine(t.InverseDCTAndStore)));
}

TEST_F(KernelsDispatchTest, SimdColumnsHoldTheSimdFenceCopyAndFill) {
    const struct {
        DispatchColumn column;
        // Zero fill is the only one of the three routines that differs between these columns; the
        // fence and the copy are the same MMX forms throughout.
        ZeroFillRoutine zeroFill;
    } cases[] = {{DispatchColumn::kMmxAmdExtensions, &ZeroFill_MMX},
                 {DispatchColumn::kMmxSse, &ZeroFill_SSE},
                 {DispatchColumn::kSse2, &ZeroFill_SSE}};
    for (const auto& c : cases) {
        // Each pass drops the column forced by the previous one before forcing its own.
        dvtest::ResetCpuDispatchState();
        dvtest::ForceDispatchColumn(c.column);
        const DispatchTable& t = GetDispatchTable();
        EXPECT_EQ(t.StoreFence, &StoreFence_MMX);
        EXPECT_EQ(t.CopyBlock64, &CopyBlock64_MMX);
        EXPECT_EQ(t.ZeroFill, c.zeroFill);
    }
}

}  // namespace
