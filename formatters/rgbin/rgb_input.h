// Input formatters for RGB rasters (colour family 2) that produce Y, Cb and Cr blocks: one
// macroblock of the raster to the blocks the forward transform codes (4:2:2, 4:2:0, 4:1:1),
// converting RGB to YCbCr at the coding depth on the way. Four components a pixel, A R G B
// for order code 4 and B G R A otherwise, alpha never read:
//   layout 1  RGB_UCHAR        8-bit components
//   layout 16 RGB_SHORT        full-scale 16-bit components
//   layout 8  RGB_USHORT_2_14  signed 2.14 components (16384 = 1.0)
//   layout 4  RGB_USHORT_10_6  10 bits in the top of 16-bit components
//
// Results of FormatBlocks: 0 done; -1 not initialised; -2 null source, blocks or record;
// -3 a scan code without a source geometry (only 1, 2, 64, 4, 128, 8 and 256 have one);
// 3 a sampling code other than 1, 8 and 32 (or block slots outside the area). Nothing is
// written on any result but 0.
//
// FormatLines converts frame lines [firstLine, endLine) (in pairs, frame order) to a Y plane
// of width samples a line, then a Cb and a Cr plane of width / 2 samples a line; the planes
// hold N = frameLines (half of them with planarOption) + bottomPadLines luma lines and N / v
// chroma lines (v = 1 for 4:2:2 chroma, 2 for 4:2:0 planes), one after the other. The
// portable classes write 16-bit 4:2:2 planes (planarSampleCode 2, samplingCode 1); the SSE2
// classes also byte planes (planarSampleCode 1: samplingCode 1, or 256 and 512 for 4:2:0,
// four lines a step). Results in test order: -1, -2 (a null record too), -3, -6 an other
// planarSampleCode, 12 a sampling code the planes do not take, -5 an odd width (SSE2: not a
// multiple of 16), an odd firstLine, an endLine past the frame or lines past a plane's end,
// all before anything is written; the SSE2 byte planes also answer -5 for an odd number of
// lines left after the four-line steps (after writing those steps). pitch is set to the
// bytes between the source lines used (twice the row bytes with frameMacroblocks 0).
//
// The portable classes (CBase) convert each component to the coding depth, apply the Q14
// matrix, limit and, with the tent filter, filter the limited chroma at the coding depth.
// The SSE2 classes (COpt) apply the matrix at 16-bit scale and reduce afterwards, so a
// sample may differ from the portable one by a step; they filter the unlimited chroma at
// 16-bit scale, each 16-pixel segment by itself, count fill rows (not row pairs) and treat
// every depth other than 10 as 8.
#pragma once

#include <cstdint>

#include "formatters/formatter.h"

class CBaseDCTInputFormatter_RGB_UCHAR : public CDCTInputFormatter {
public:
    CBaseDCTInputFormatter_RGB_UCHAR() = default;
    ~CBaseDCTInputFormatter_RGB_UCHAR() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

class CBaseDCTInputFormatter_RGB_SHORT : public CDCTInputFormatter {
public:
    CBaseDCTInputFormatter_RGB_SHORT() = default;
    ~CBaseDCTInputFormatter_RGB_SHORT() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

class CBaseDCTInputFormatter_RGB_USHORT_2_14 : public CDCTInputFormatter {
public:
    CBaseDCTInputFormatter_RGB_USHORT_2_14() = default;
    ~CBaseDCTInputFormatter_RGB_USHORT_2_14() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

class CBaseDCTInputFormatter_RGB_USHORT_10_6 : public CDCTInputFormatter {
public:
    CBaseDCTInputFormatter_RGB_USHORT_10_6() = default;
    ~CBaseDCTInputFormatter_RGB_USHORT_10_6() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

class COptDCTInputFormatter_RGB_UCHAR : public CDCTInputFormatter {
public:
    COptDCTInputFormatter_RGB_UCHAR() = default;
    ~COptDCTInputFormatter_RGB_UCHAR() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

class COptDCTInputFormatter_RGB_SHORT : public CDCTInputFormatter {
public:
    COptDCTInputFormatter_RGB_SHORT() = default;
    ~COptDCTInputFormatter_RGB_SHORT() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

class COptDCTInputFormatter_RGB_USHORT_2_14 : public CDCTInputFormatter {
public:
    COptDCTInputFormatter_RGB_USHORT_2_14() = default;
    ~COptDCTInputFormatter_RGB_USHORT_2_14() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

class COptDCTInputFormatter_RGB_USHORT_10_6 : public CDCTInputFormatter {
public:
    COptDCTInputFormatter_RGB_USHORT_10_6() = default;
    ~COptDCTInputFormatter_RGB_USHORT_10_6() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};
