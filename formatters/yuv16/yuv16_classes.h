// Members of the class templates yuv16::OutputFormatter and yuv16::InputFormatter, for the
// files that instantiate them on their layout policies (16-bit words, floats, 8+2 planes).
#pragma once

#include "formatters/yuv16/yuv16_input.h"
#include "formatters/yuv16/yuv16_output.h"
#include "formatters/yuv16/yuv16_readers.h"
#include "formatters/yuv16/yuv16_writers.h"

namespace yuv16 {

// A policy may take its layout's walk itself (a layout of two planes): with kOwnWalk it
// provides Blocks<kForm>(f, conversion, blocks, dest, count, record) and Lines<kForm>(f,
// conversion, luma, cb, cr, dest, firstLine, lineCount, record) for the output classes, or
// Blocks<kForm>(f, source, blocks, count, record) and Lines<kForm>(f, raster, output,
// firstLine, endLine, record) for the input classes, in place of the shared writers and
// readers.
template <class P>
concept OwnWalk = P::kOwnWalk;

template <class L, Form kForm, class Member>
FormatterResult OutputFormatter<L, kForm, Member>::Initialize(const FormatterInfo_t* info) {
    return InitializeWithMember(info, conversion);
}

template <class L, Form kForm, class Member>
FormatterResult OutputFormatter<L, kForm, Member>::FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t,
                                                                uint32_t count, BlockPlacementRecord* record) {
    if constexpr (OwnWalk<L>) return L::template Blocks<kForm>(*this, conversion, blocks, dest, count, record);
    else return WriteBlocks<L, kForm>(*this, conversion, blocks, dest, count, record);
}

template <class L, Form kForm, class Member>
FormatterResult OutputFormatter<L, kForm, Member>::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                               const uint8_t* crLine, uint8_t* dest,
                                                               uint32_t firstLine, uint32_t lineCount,
                                                               BlockPlacementRecord* record) {
    if constexpr (OwnWalk<L>)
        return L::template Lines<kForm>(*this, conversion, lumaLine, cbLine, crLine, dest, firstLine, lineCount, record);
    else return WriteLines<L, kForm>(*this, conversion, lumaLine, cbLine, crLine, dest, firstLine, lineCount, record);
}

template <class W, Form kForm>
FormatterResult InputFormatter<W, kForm>::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                       uint32_t count, BlockPlacementRecord* record) {
    if constexpr (OwnWalk<W>) return W::template Blocks<kForm>(*this, source, blocks, count, record);
    else return ReadBlocks<W, kForm>(*this, source, blocks, count, record);
}

template <class W, Form kForm>
FormatterResult InputFormatter<W, kForm>::FormatLines(const uint8_t* raster, uint8_t* output, uint32_t firstLine,
                                                      uint32_t endLine, BlockPlacementRecord* record) {
    if constexpr (OwnWalk<W>) return W::template Lines<kForm>(*this, raster, output, firstLine, endLine, record);
    else return ReadLines<W, kForm>(*this, raster, output, firstLine, endLine, record);
}

}  // namespace yuv16
