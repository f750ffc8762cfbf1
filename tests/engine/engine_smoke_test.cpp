#include <gtest/gtest.h>
#include <cstdio>
#include "tests/support/engine_test_support.h"
using namespace enginetest;
TEST(Smoke, RoundTrip) {
  ASSERT_TRUE(StartLibraryWithColumn(DispatchColumn::kPortable));
  for (auto [id, std] : {std::pair{140u,2u},{140u,8u},{141u,8u},{142u,2u},{142u,8u},{143u,2u},{144u,8u},{147u,8u}}) {
    const CompInfo_t* c = FindCompInfo(id, std);
    OpenEngine e(c);
    int lines = std == 2 ? 480 : 576;
    AlignedBytes in(1440 * lines), out(1440 * lines), dv(300000);
    FillPicture(in.data(), lines, Picture::kDetail);
    DVStatus s = e.engine.EncodeFrame(dv.data(), in.data());
    DVStatus d = e.engine.DecodeFrame(dv.data(), out.data());
    printf("%u %u enc %d dec %d psnr %.2f chroma %.2f\n", id, std, s, d, LumaPsnr(in.data(), out.data(), lines), ChromaPsnr(in.data(), out.data(), lines));
    char name[64]; snprintf(name, 64, "/tmp/eng/f%u_%u.dv", id, std);
    FILE* f = fopen(name, "wb"); fwrite(dv.data(), 1, e.engine.templateKey[3], f); fclose(f);
    snprintf(name, 64, "/tmp/eng/f%u_%u.yuv", id, std);
    f = fopen(name, "wb"); fwrite(in.data(), 1, 1440*lines, f); fclose(f);
  }
}
