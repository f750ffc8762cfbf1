// The portable line writers that write 4:2:2 lines only (8-bit YCbCr, 8-bit RGB, V210): a
// call of 4:2:0 lines (sampling code 256, one chroma row per two luma rows) is refused with
// 12 before anything is read or written; 4:2:2 lines are written as before. Input planes
// hold exactly the rows a call gives, so the sanitizer build catches a chroma row read past
// them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "formatters/formatter_factory.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using yuv8lines_test::GuardedRaster;
using yuv8lines_test::RandomPlane;

TEST(PortableLineWriters, RefuseFourTwoZeroLines) {
    struct Writer {
        const char* name;
        uint32_t layout, family;
        size_t rowBytes;  // of a 64-pixel output row
    };
    constexpr uint16_t kW = 64;
    constexpr uint32_t kCount = 4;
    const Writer writers[] = {{"8-bit YCbCr", kLayout8Bit, kColorFamilyYUV601, 2 * kW},
                              {"8-bit RGB", kLayout8Bit, kColorFamilyRGB, 4 * kW},
                              {"V210", kLayoutV210, kColorFamilyYUV601, 256}};
    const auto y = RandomPlane<uint8_t>(kW * kCount, 1, 0, 255);
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        FormatterOptions options(1, 0);
        std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, w.layout, 1, 0, w.family));
        ASSERT_NE(f, nullptr);
        BlockPlacementRecord rec;
        for (uint32_t sampling : {256u, 1u}) {
            const size_t chromaRows = sampling == 256 ? kCount / 2 : kCount;
            const auto cb = RandomPlane<uint8_t>(kW / 2 * chromaRows, 2, 0, 255);
            const auto cr = RandomPlane<uint8_t>(kW / 2 * chromaRows, 3, 0, 255);
            FormatterInfo_t info = yuv8lines_test::MakeInfo(kW, 480, sampling, 1, 1, w.family);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            GuardedRaster out(w.rowBytes * kCount);
            const FormatterResult r = f->FormatLines(y.data(), cb.data(), cr.data(), out.data(), 0, kCount, &rec);
            if (sampling == 256) {
                EXPECT_EQ(r, kFormatterBadSampling);
                EXPECT_TRUE(out.Untouched());
            } else {
                EXPECT_EQ(r, kFormatterOk);
                EXPECT_TRUE(out.GuardsIntact());
                EXPECT_FALSE(out.Untouched());
            }
        }
    }
}

}  // namespace
