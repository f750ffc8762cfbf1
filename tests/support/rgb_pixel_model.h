// Scalar models of the YCbCr to RGB arithmetic of the RGB output formatters, written from
// their rules with the constants as the rules state them (independent of the code under
// test): the portable block pair (10-bit samples, rounded chroma mean), the SIMD 16-pixel
// row (16-bit samples, exact mean of the chroma products) and the 8-bit line pixel.
#pragma once

#include <cstdint>
#include <cstring>

namespace rgbmodel {

struct Rgb {
    int r, g, b;
};

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int Sample14(int s) { return Clamp(s, 0, 16383); }

// Coefficients (Cr to R, Cb to G, Cr to G, Cb to B) of each matrix.
struct Matrix {
    int kr, kgb, kgr, kb;
};
inline Matrix MatrixOf(bool rec601) { return rec601 ? Matrix{22458, 5512, 11439, 28384} : Matrix{25226, 3001, 7499, 29724}; }

// Portable block pixel: 10-bit luma and chroma (centred on 512), components 0..1023.
inline Rgb Portable10(int y, int cb, int cr, bool rec601) {
    const int yq = y * 16384;
    Rgb v;
    if (rec601) {
        v = {(yq + 22458 * cr - 11490304) >> 14, (yq - 5512 * cb - 11439 * cr + 8687104) >> 14,
             (yq + 28384 * cb - 14524416) >> 14};
    } else {
        v = {(yq + 25226 * cr - 12907520) >> 14, (yq - 3001 * cb - 7499 * cr + 5384192) >> 14,
             (yq + 29724 * cb - 15210496) >> 14};
    }
    return {Clamp(v.r, 0, 1023), Clamp(v.g, 0, 1023), Clamp(v.b, 0, 1023)};
}

// The two pixels of a block pair from samples at value x 64 (saturated to 0..16383 first):
// the second pixel takes the rounded-up mean of its own and the next chroma.
inline void PortablePair10(int y0, int y1, int cb, int cr, int cbNext, int crNext, bool rec601, Rgb out[2]) {
    auto t = [](int s) { return Sample14(s) >> 4; };
    out[0] = Portable10(t(y0), t(cb), t(cr), rec601);
    out[1] = Portable10(t(y1), (t(cb) + t(cbNext) + 1) >> 1, (t(cr) + t(crNext) + 1) >> 1, rec601);
}

// SIMD row of 16 pixels from 16-bit luma (Y16) and signed 16-bit chroma (C'): components
// 0..65535 before the layout's packing.
inline void Simd16(const int y16[16], const int cb[8], const int cr[8], bool rec601, Rgb out[16]) {
    const Matrix m = MatrixOf(rec601);
    long long pr[8], pg[8], pb[8];
    for (int i = 0; i < 8; ++i) {
        pr[i] = static_cast<long long>(m.kr) * cr[i];
        pg[i] = static_cast<long long>(m.kgb) * cb[i] + static_cast<long long>(m.kgr) * cr[i];
        pb[i] = static_cast<long long>(m.kb) * cb[i];
    }
    for (int x = 0; x < 16; ++x) {
        const int i = x / 2;
        long long tr = pr[i], tg = pg[i], tb = pb[i];
        if (x % 2 == 1 && i < 7) {
            tr = (pr[i] + pr[i + 1]) >> 1;
            tg = (pg[i] + pg[i + 1]) >> 1;
            tb = (pb[i] + pb[i + 1]) >> 1;
        }
        const long long yq = 16384LL * y16[x];
        auto c = [](long long s) { return Clamp(static_cast<int>((s + 8192) >> 14), 0, 65535); };
        out[x] = {c(yq + tr), c(yq - tg), c(yq + tb)};
    }
}

// 8-bit packing of the SIMD components.
inline int SimdTo8(int v) { return (Clamp(v, 0, 65407) + 128) >> 8; }

// SIMD row of a decoded block line: samples at value x 64, saturated to 0..16383.
inline void SimdBlockRow(const int luma[16], const int cb[8], const int cr[8], bool rec601, Rgb out[16]) {
    int y16[16], b[8], r[8];
    for (int x = 0; x < 16; ++x) y16[x] = 4 * Sample14(luma[x]);
    for (int i = 0; i < 8; ++i) b[i] = 4 * Sample14(cb[i]) - 32768, r[i] = 4 * Sample14(cr[i]) - 32768;
    Simd16(y16, b, r, rec601, out);
}

// 8-bit line pixel, single rounding, components 0..255.
inline Rgb Line8(int y, int cb, int cr, bool rec601) {
    const Matrix m = MatrixOf(rec601);
    const int yq = 16384 * y;
    const int r = (yq + m.kr * (cr - 128) + 8192) >> 14;
    const int g = (yq - m.kgb * (cb - 128) - m.kgr * (cr - 128) + 8192) >> 14;
    const int b = (yq + m.kb * (cb - 128) + 8192) >> 14;
    return {Clamp(r, 0, 255), Clamp(g, 0, 255), Clamp(b, 0, 255)};
}

// Little-endian 16-bit raster words.
inline uint16_t Word16(const uint8_t* p) {
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}
inline void PutWord16(uint8_t* p, int v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}

// ---- Semi-planar lines (a luma line and a line of interleaved Cb Cr pairs) ----------------

// Portable form, 16.16 weights w (Y->R, Cb->R, Cr->R, Y->G, Cb->G, Cr->G, Y->B, Cb->B,
// Cr->B): `pairs` pixel pairs; the odd pixel weighs the sums of its pair's and the next
// pair's centred chroma (the last pair's own for the last), each term halved toward zero.
inline void SemiPlanar1616(const int w[9], const uint8_t* y, const uint8_t* c, int pairs, Rgb* out) {
    auto comp = [](long long s) { return Clamp(static_cast<int>((s + 32768) >> 16), 0, 255); };
    for (int k = 0; k < pairs; ++k) {
        const int n = k + 1 < pairs ? k + 1 : k;
        const long long cb = c[2 * k] - 128, cr = c[2 * k + 1] - 128;
        const long long cs = c[2 * k] + c[2 * n] - 256, rs = c[2 * k + 1] + c[2 * n + 1] - 256;
        const long long y0 = y[2 * k], y1 = y[2 * k + 1];
        out[2 * k] = {comp(w[0] * y0 + w[1] * cb + w[2] * cr), comp(w[3] * y0 - w[4] * cb - w[5] * cr),
                      comp(w[6] * y0 + w[7] * cb + w[8] * cr)};
        out[2 * k + 1] = {comp(w[0] * y1 + (w[1] * cs) / 2 + (w[2] * rs) / 2),
                          comp(w[3] * y1 - (w[4] * cs) / 2 - (w[5] * rs) / 2),
                          comp(w[6] * y1 + (w[7] * cs) / 2 + (w[8] * rs) / 2)};
    }
}

// SSE2 form at 16-bit scale, Q13 coefficients: chroma centred as (c - 128) x scale, terms t
// per pair, the odd pixel (t(i) + t(i + 1) + 1) >> 1 (the line's last pair its own),
// S = 8192 x scale x Y +- t, components clamp((S + 4096) >> 13, 0, 65535). `pixels` pixels.
inline void SemiPlanarQ13Words(int kgb, int kgr, int kb, int kr, int scale, const uint8_t* y, const uint8_t* c,
                               int pixels, Rgb* out) {
    const int pairs = pixels / 2;
    auto terms = [&](int i, long long& tr, long long& tg, long long& tb) {
        const long long cb = static_cast<long long>(scale) * (c[2 * i] - 128);
        const long long cr = static_cast<long long>(scale) * (c[2 * i + 1] - 128);
        tr = kr * cr;
        tg = kgb * cb + kgr * cr;
        tb = kb * cb;
    };
    auto comp = [](long long s) {
        const long long v = (s + 4096) >> 13;
        return static_cast<int>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
    };
    for (int x = 0; x < pixels; ++x) {
        const int i = x / 2;
        long long tr, tg, tb;
        terms(i, tr, tg, tb);
        if (x % 2 == 1) {
            long long nr, ng, nb;
            terms(i + 1 < pairs ? i + 1 : i, nr, ng, nb);
            tr = (tr + nr + 1) >> 1;
            tg = (tg + ng + 1) >> 1;
            tb = (tb + nb + 1) >> 1;
        }
        const long long yq = 8192LL * scale * y[x];
        out[x] = {comp(yq + tr), comp(yq - tg), comp(yq + tb)};
    }
}

// The 8-bit SSE2 form: the 16-bit components at scale 256, stored (min(v, 65407) + 128) >> 8.
inline void SemiPlanarQ13(int kgb, int kgr, int kb, int kr, const uint8_t* y, const uint8_t* c, int pixels,
                          Rgb* out) {
    SemiPlanarQ13Words(kgb, kgr, kb, kr, 256, y, c, pixels, out);
    auto to8 = [](int v) { return (Clamp(v, 0, 65407) + 128) >> 8; };
    for (int x = 0; x < pixels; ++x) out[x] = {to8(out[x].r), to8(out[x].g), to8(out[x].b)};
}

// ---- 2.14 fixed-point words ----------------------------------------------------------------

// floor(n / d) for d > 0.
inline long long FloorDiv(long long n, long long d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }
// The 2.14 word of a 16-bit video-range value v (0 at 4096, 16384 at 60160):
// floor((1197 v - 4900743) / 4096).
inline int Word214(long long v) { return static_cast<int>(FloorDiv(v * 1197 - 4900743, 4096)); }

}  // namespace rgbmodel
