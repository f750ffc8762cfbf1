// Input formatters for RGB rasters (colour family 2) whose blocks carry R, G and B: one 16 x 16
// macroblock to twelve 8x8 blocks (768 samples a macroblock), four a component, no colour
// conversion and no chroma reduction. Built by the factory when dctRgbMode is set; no codec
// operation reaches them. Blocks by the twelve RGB slots of packing mode 7 (blockSlots words
// 4 to 9): R 0, 1 (rows 0-7, pixels 0-7 and 8-15), 6, 7 (rows 8-15); G 2, 3, 8, 9; B 4, 5,
// 10, 11. Rows as the YCbCr gatherers take them (rows 0-7 from row pairs 0-3, 8-15 from 4-7).
//
// Component orders: 64 R G B and 128 B G R (three components a pixel), 4 A R G B and 8
// B G R A (four); the pitch is inputRowBytes (rounded down to whole components) or width x
// components. Layouts: 1 RGB_UCHAR, 16 RGB_SHORT, 8 RGB_USHORT_2_14, 4 RGB_USHORT_10_6.
//
// Portable (CBase): each component at the coding depth b (8-bit: c, or (c + 2^(b-9)) <<
// (b - 8) above 8; 16-bit: (255 c + 8192) >> 14 at any depth; 2.14: widened to 16 bits, then
// (v + 2^(15-b)) >> (16 - b); 10 in 16: (c + 2^(15-b)) >> (16 - b)), limited by the luma
// limits, less 2^(b-1). samplingCode names the component count: 2 for three, 4 for four.
// SSE2 (COpt): each component on a 10-bit scale whatever the depth (8-bit 4c; 16-bit as the
// portable; 2.14 the widened value >> 6; 10 in 16 (c + 32) >> 6), limited to 0..1023, less
// 512; samplingCode is not read.
//
// FormatBlocks results: 0; 3 an unknown component order (the SSE2 classes test it first,
// before ready), -1 not initialised, -2 a null source, blocks or record, -3 a scan code
// without a source geometry, 3 a packing mode other than 7 (the twelve slots are not set),
// all with nothing written; after the partial-macroblock fill (count x 768 samples; portable
// 2^(b-1) - 1 over the row pairs of the YCbCr gatherers, SSE2 127 or 511 at depth 10 over
// their rows) the portable classes answer -8 for a sampling code that does not name the
// order's component count (3 in the 2.14 class for a code other than 2 and 4), gathering
// nothing. FormatLines answers 3.
#pragma once

#include <cstdint>

#include "formatters/formatter.h"

class CBaseDCTRGBInputFormatter_RGB_UCHAR : public CDCTInputFormatter {
public:
    CBaseDCTRGBInputFormatter_RGB_UCHAR() = default;
    ~CBaseDCTRGBInputFormatter_RGB_UCHAR() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

class CBaseDCTRGBInputFormatter_RGB_SHORT : public CDCTInputFormatter {
public:
    CBaseDCTRGBInputFormatter_RGB_SHORT() = default;
    ~CBaseDCTRGBInputFormatter_RGB_SHORT() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

class CBaseDCTRGBInputFormatter_RGB_USHORT_2_14 : public CDCTInputFormatter {
public:
    CBaseDCTRGBInputFormatter_RGB_USHORT_2_14() = default;
    ~CBaseDCTRGBInputFormatter_RGB_USHORT_2_14() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

class CBaseDCTRGBInputFormatter_RGB_USHORT_10_6 : public CDCTInputFormatter {
public:
    CBaseDCTRGBInputFormatter_RGB_USHORT_10_6() = default;
    ~CBaseDCTRGBInputFormatter_RGB_USHORT_10_6() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

class COptDCTRGBInputFormatter_RGB_UCHAR : public CDCTInputFormatter {
public:
    COptDCTRGBInputFormatter_RGB_UCHAR() = default;
    ~COptDCTRGBInputFormatter_RGB_UCHAR() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

class COPtDCTRGBInputFormatter_RGB_SHORT : public CDCTInputFormatter {
public:
    COPtDCTRGBInputFormatter_RGB_SHORT() = default;
    ~COPtDCTRGBInputFormatter_RGB_SHORT() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

class COptDCTRGBInputFormatter_RGB_USHORT_2_14 : public CDCTInputFormatter {
public:
    COptDCTRGBInputFormatter_RGB_USHORT_2_14() = default;
    ~COptDCTRGBInputFormatter_RGB_USHORT_2_14() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

class COptDCTRGBInputFormatter_RGB_USHORT_10_6 : public CDCTInputFormatter {
public:
    COptDCTRGBInputFormatter_RGB_USHORT_10_6() = default;
    ~COptDCTRGBInputFormatter_RGB_USHORT_10_6() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};
