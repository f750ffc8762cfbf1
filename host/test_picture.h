// A synthetic 8-bit 4:2:2 test picture with detail: colour bars, gradients, a zone plate and
// fine text-like edges.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills a Cb Y Cr Y (componentOrder 2) or Y Cb Y Cr (1) raster; frame moves the zone plate.
void FillTestPicture(uint8_t* raster, uint32_t width, uint32_t lines, uint32_t rowBytes,
                     uint32_t componentOrder, uint32_t frame);

// Peak signal-to-noise ratio of the luma (or chroma) samples of two rasters of one layout.
double RasterPsnr(const uint8_t* a, const uint8_t* b, uint32_t width, uint32_t lines,
                  uint32_t rowBytes, uint32_t componentOrder, bool luma);
