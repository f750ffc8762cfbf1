// Independent models of the host raster layouts, written from the layouts' definitions: a
// 4:2:2 picture of 10-bit video levels written into a raster of any layout (as the encoder's
// input formatters read it) and read back from one (as the decoder's output formatters write
// it). End-to-end tests fill rasters of every layout with them and compare what comes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/codec_session.h"

namespace rastertest {

// 4:2:2 YCbCr at 10-bit video levels (black 64, white 940, neutral chroma 512); one Cb and
// one Cr per pixel pair, co-sited with the first pixel.
struct Picture {
    uint32_t width = 0;
    uint32_t lines = 0;
    std::vector<uint16_t> y;   // width x lines
    std::vector<uint16_t> cb;  // width / 2 x lines
    std::vector<uint16_t> cr;
};

// The synthetic test picture (host/test_picture.h) at 8 bits, as 10-bit levels.
Picture TestPicture(uint32_t width, uint32_t lines, uint32_t frame = 0);
// An 8-bit 4:2:2 raster (component order 1 Y Cb Y Cr, 2 Cb Y Cr Y) as 10-bit levels.
Picture FromYcc8(const uint8_t* raster, uint32_t width, uint32_t lines, uint32_t rowBytes,
                 uint32_t componentOrder);

// Writes the picture into a raster of the spec, as the encoder reads each layout:
// - 8-bit YCbCr: level / 4, rounded; 10 bits in 16: level << 6; 2.14: Y 0 at 64 and 16384 at
//   940, C 0 at 512 and 8192 at 960; float: Y (level - 64) / 876, C (level - 512) / 896;
//   8+2: the top 8 bits in the 8-bit plane, the low 2 bits packed four to a byte (in the
//   order of the pair's bytes) in the plane before it; V210: Cb Y Cr Y ... three 10-bit
//   fields a little-endian word from bit 0, 128 bytes per 48 pixels.
// - RGB (video range, Rec.601, each pixel with its pair's chroma): 8-bit r; 16-bit r x 257;
//   10 bits in 16: (4 r) << 6; 2.14: r x 16384 / 255 (full scale 1.0); alpha opaque.
// The raster's rows are those of RasterRowRuns: a frame of interleaved lines, or one field.
void WriteRaster(const zmkhost::RasterSpec& spec, const Picture& picture, uint8_t* raster);

// Reads a decoded raster of the spec back, as the decoder writes each layout: the YCbCr
// layouts as above; RGB 8-bit r, 16-bit r / 257, 10 bits in 16 (word >> 6) / 4, 2.14 black
// at 0 and white at 16384 (video levels 64 to 940); converted to YCbCr with the inverse
// Rec.601 video-range matrix, each pair's chroma from its first pixel.
Picture ReadRaster(const zmkhost::RasterSpec& spec, const uint8_t* raster);

// PSNR of the luma (or the chroma) of two pictures, on the 8-bit scale (peak 255).
double Psnr(const Picture& a, const Picture& b, bool luma);

// The layouts whose formatter families the module has: the end-to-end tests require these to
// work both ways and accept a refusal for the others. A layout family adds its layouts here.
bool LayoutBuilt(const zmkhost::RasterLayout& layout);
// The layouts the module decodes into: the built ones and those of the output-only families
// (their input formatters are not built yet). A decode-only family adds its layouts here.
bool LayoutDecodes(const zmkhost::RasterLayout& layout);
// The layouts the module encodes from: the built ones and those of the input-only families
// (their output formatters are not built yet). An encode-only family adds its layouts here.
bool LayoutEncodes(const zmkhost::RasterLayout& layout);

}  // namespace rastertest
