// The ten compressed formats the module lists, crossed with the dispatch columns, for
// parameterised engine tests: each case starts the library on its column.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/engine_test_support.h"

namespace enginetest {

// A compressed format: id 140..147 on signal standard 2 (525/60) or 8 (625/50).
struct Variant {
    uint32_t id;
    uint32_t standard;
};
inline constexpr Variant kVariants[] = {{140, 2}, {142, 2}, {143, 2}, {147, 2}, {140, 8},
                                        {141, 8}, {142, 8}, {143, 8}, {144, 8}, {147, 8}};

inline int LinesOf(const Variant& v) { return v.standard == 2 ? 480 : 576; }
inline bool FiftyOf(const Variant& v) { return v.id == 142 || v.id == 147; }

struct ColumnVariant {
    DispatchColumn column;
    Variant variant;
};

inline std::vector<ColumnVariant> AllColumnVariants() {
    std::vector<ColumnVariant> all;
    for (DispatchColumn c : {DispatchColumn::kSse2, DispatchColumn::kPortable}) {
        for (const Variant& v : kVariants) all.push_back({c, v});
    }
    return all;
}

// Test name of a case: column_id_standard.
inline std::string ColumnVariantName(const ::testing::TestParamInfo<ColumnVariant>& i) {
    return std::string(i.param.column == DispatchColumn::kSse2 ? "sse2_" : "portable_") +
           std::to_string(i.param.variant.id) + "_" + std::to_string(i.param.variant.standard);
}

class ColumnVariantTest : public ::testing::TestWithParam<ColumnVariant> {
protected:
    void SetUp() override {
        if (!ColumnComplete(GetParam().column)) GTEST_SKIP() << "column not built";
        ASSERT_TRUE(StartLibraryWithColumn(GetParam().column));
    }
    static void TearDownTestSuite() { StartLibraryWithColumn(WorkingColumn()); }
};

}  // namespace enginetest
