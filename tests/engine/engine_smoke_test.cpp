/*
 * Round-trips flat pictures through encode and decode on the portable column and prints both
 * statuses and the byte differences; the figures are for reading, since only the column start is
 * asserted.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include "tests/support/engine_test_support.h"
using namespace enginetest;
TEST(Smoke, Flat) {
  ASSERT_TRUE(StartLibraryWithColumn(DispatchColumn::kPortable));
  for (auto [id, std] : {std::pair{140u,2u},{141u,8u},{142u,2u}}) {
    const CompInfo_t* c = FindCompInfo(id, std);
    OpenEngine e(c);
    int lines = std == 2 ? 480 : 576;
    // 1440 bytes a line is 720 pixels at two bytes each; 300000 exceeds the largest frame here,
    // 240000 bytes for id 142.
    AlignedBytes in(1440 * lines), out(1440 * lines), dv(300000);
    for (auto [yv, cb, cr] : {std::tuple{16,1,254},{235,254,1},{128,128,128},{17,3,250},{200,90,30}}) {
      FillPicture(in.data(), lines, Picture::kFlat, 1, yv, cb, cr);
      DVStatus s = e.engine.EncodeFrame(dv.data(), in.data());
      DVStatus d = e.engine.DecodeFrame(dv.data(), out.data());
      size_t diff = 0; int maxd = 0;
      for (size_t i = 0; i < 1440u*lines; ++i) if (in.data()[i] != out.data()[i]) { diff++; maxd = std::max(maxd, abs(in.data()[i]-out.data()[i])); }
      printf("%u %u %d %d %d: enc %d dec %d diff %zu max %d\n", id, std, yv, cb, cr, s, d, diff, maxd);
    }
  }
}
