// SSE2 replacements against scalar models of the instructions they stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

#include "formatters/simd_helpers.h"

namespace {

// Wraps the lanes in a struct because a function cannot return a bare array. N times sizeof(T)
// must be 16, the fixed size Get copies.
template <typename T, int N>
struct Lanes {
    T v[N];
};

template <typename T, int N>
Lanes<T, N> Get(__m128i x) {
    Lanes<T, N> l;
    std::memcpy(l.v, &x, 16);
    return l;
}

// Taking the array by reference lets T and N be deduced from the argument. The array must hold 16
// bytes, such as eight uint16_t or four int32_t; element 0 lands in the lowest lane.
template <typename T, int N>
__m128i Put(const T (&v)[N]) {
    __m128i x;
    std::memcpy(&x, v, 16);
    return x;
}

class SimdHelpersTest : public ::testing::Test {
protected:
    // The seed is fixed and gtest builds a new fixture for each test, so a failing iteration
    // recurs on every run.
    std::mt19937 rng{12345};
    // Mostly random values, with the lane edges mixed in.
    uint32_t Word() {
        static const uint32_t edges[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
        // About one call in four takes an edge. Callers that narrow to 16 bits keep the low half,
        // so 0x10000 becomes 0 and 0x7FFFFFFF becomes 0xFFFF.
        return rng() % 4 == 0 ? edges[rng() % 9] : static_cast<uint32_t>(rng());
    }
};

TEST_F(SimdHelpersTest, UnsignedSixteenBitMinMaxClamp) {
    for (int iter = 0; iter < 20000; ++iter) {
        uint16_t a[8], b[8], lo[8], hi[8];
        for (int i = 0; i < 8; ++i) {
            a[i] = static_cast<uint16_t>(Word());
            b[i] = static_cast<uint16_t>(Word());
            lo[i] = static_cast<uint16_t>(Word());
            hi[i] = static_cast<uint16_t>(Word());
            // std::clamp is undefined when the lower bound exceeds the upper, so the bounds are
            // ordered per lane.
            if (lo[i] > hi[i]) std::swap(lo[i], hi[i]);
        }
        // SSE2 compares 16-bit lanes as signed only, so pairs such as 0x7FFF and 0x8000 expose a
        // missing unsigned correction.
        const auto mn = Get<uint16_t, 8>(simd::MinU16(Put(a), Put(b)));
        const auto mx = Get<uint16_t, 8>(simd::MaxU16(Put(a), Put(b)));
        const auto cl = Get<uint16_t, 8>(simd::ClampU16(Put(a), Put(lo), Put(hi)));
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(mn.v[i], std::min(a[i], b[i]));
            ASSERT_EQ(mx.v[i], std::max(a[i], b[i]));
            ASSERT_EQ(cl.v[i], std::clamp(a[i], lo[i], hi[i]));
        }
    }
}

TEST_F(SimdHelpersTest, PackUnsignedSaturating32) {
    for (int iter = 0; iter < 20000; ++iter) {
        int32_t a[4], b[4];
        for (int i = 0; i < 4; ++i) {
            a[i] = static_cast<int32_t>(Word());
            b[i] = static_cast<int32_t>(Word());
        }
        const auto p = Get<uint16_t, 8>(simd::PackUS32(Put(a), Put(b)));
        for (int i = 0; i < 8; ++i) {
            // The first operand fills lanes 0-3, the second lanes 4-7. Inputs are signed: -1 packs
            // to 0, 0x8000 stays 32768, and 0x10000 saturates to 65535.
            const int64_t v = i < 4 ? a[i] : b[i - 4];
            ASSERT_EQ(p.v[i], static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535))) << v;
        }
    }
}

TEST_F(SimdHelpersTest, SignedThirtyTwoBitMinMaxAbsSelectWiden) {
    for (int iter = 0; iter < 20000; ++iter) {
        int32_t a[4], b[4], m[4];
        int16_t s[8];
        for (int i = 0; i < 4; ++i) {
            a[i] = static_cast<int32_t>(Word());
            b[i] = static_cast<int32_t>(Word());
            // Mask lanes are all ones or all zeros, as SSE2 compares produce; mixed-bit masks are
            // not exercised.
            m[i] = (rng() & 1) ? -1 : 0;
        }
        for (int i = 0; i < 8; ++i) s[i] = static_cast<int16_t>(Word());
        const auto mn = Get<int32_t, 4>(simd::MinI32(Put(a), Put(b)));
        const auto mx = Get<int32_t, 4>(simd::MaxI32(Put(a), Put(b)));
        const auto sel = Get<int32_t, 4>(simd::Select(Put(m), Put(a), Put(b)));
        const auto ab = Get<int16_t, 8>(simd::AbsI16(Put(s)));
        const auto wl = Get<int32_t, 4>(simd::WidenLoI16(Put(s)));
        const auto wh = Get<int32_t, 4>(simd::WidenHiI16(Put(s)));
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(mn.v[i], std::min(a[i], b[i]));
            ASSERT_EQ(mx.v[i], std::max(a[i], b[i]));
            ASSERT_EQ(sel.v[i], m[i] ? a[i] : b[i]);
            // Widening must extend the sign: 0x8000 becomes -32768, not 32768.
            ASSERT_EQ(wl.v[i], s[i]);
            ASSERT_EQ(wh.v[i], s[4 + i]);
        }
        for (int i = 0; i < 8; ++i) {
            // The magnitude of -32768 does not fit in int16_t, so the expected result keeps that
            // input unchanged, as pabsw does.
            const int16_t expect = s[i] == INT16_MIN ? INT16_MIN : static_cast<int16_t>(s[i] < 0 ? -s[i] : s[i]);
            ASSERT_EQ(ab.v[i], expect);
        }
    }
}

}  // namespace
