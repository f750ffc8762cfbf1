// Portable RGB-domain input formatters: twelve blocks of R, G and B a macroblock, each
// component at the coding depth, limited by the luma limits, less half the depth's range.
#include "formatters/rgbin/rgb_domain_input.h"

#include <cstddef>
#include <cstdint>

#include "formatters/input_walk.h"
#include "formatters/rgbin/rgb_conversion.h"
#include "formatters/rgbin/rgb_input_plan.h"

namespace {

using namespace rgbin;

// A component c of each layout at depth b (8..15). kUnknownSampling: the answer to a sampling
// code that names no component count.
struct Domain8 {
    using Reader = Rgb8Component;
    static constexpr FormatterResult kUnknownSampling = kFormatterStepFailed;
    // Depth 8 needs its own branch, since b - 9 would be a negative shift. Above 8 the rounding
    // term is added before the shift, so results can pass the depth's range: at depth 10, 255
    // gives (255 + 2) << 2 = 1028 and 0 gives 8. The caller's limit brings the top back.
    static int32_t ToDepth(int32_t c, uint32_t b) { return b == 8 ? c : (c + (1 << (b - 9))) << (b - 8); }
};
// 65535 gives 1020 at every depth.
struct Domain16 {
    using Reader = Rgb16Component;
    static constexpr FormatterResult kUnknownSampling = kFormatterStepFailed;
    // The product stays below 2^24, so 32-bit arithmetic is enough.
    static int32_t ToDepth(int32_t c, uint32_t) { return (c * 255 + 8192) >> 14; }
};
// Widened to 16-bit scale as it is read, then as a 16-bit component.
struct Domain214 {
    using Reader = Rgb214Component;
    // Differs from the other three layouts, which answer kFormatterStepFailed to the same sampling
    // codes.
    static constexpr FormatterResult kUnknownSampling = kFormatterNotSupported;
    // v has already been widened to 0..65535 by the reader, so widening must not be repeated here.
    // 1.0 (16384) arrives as 65535 and gives (65535 + 32) >> 6 = 1024 at depth 10, one above the
    // range until it is limited.
    static int32_t ToDepth(int32_t v, uint32_t b) { return Rgb214Component::ToDepth(v, b); }
};
// The low six bits take part in the rounding. A 10-bit 1023 is the word 65472, which gives 1023 at
// depth 10 but 256 at depth 8.
struct Domain10In16 {
    using Reader = Rgb16Component;
    static constexpr FormatterResult kUnknownSampling = kFormatterStepFailed;
    static int32_t ToDepth(int32_t c, uint32_t b) { return Rgb16Component::ToDepth(c, b); }
};

// The body shared by the four portable classes; D supplies the reader, the scaling and one result
// code. The checks run in a fixed order that decides which result is returned when several
// conditions fail.
template <class D>
FormatterResult GatherDomainPortable(CDCTInputFormatter& f, const uint8_t* source, int16_t* blocks, uint32_t count,
                                     BlockPlacementRecord* record) {
    if (f.ready == 0) return kFormatterNotReady;
    if (source == nullptr || blocks == nullptr || record == nullptr) return kFormatterNullPointer;
    const DomainOrder order = DomainOrderFor(f.orderCode);
    if (!order.known) return kFormatterNotSupported;
    // Written to the formatter before the plan is made, so it stays changed even if the plan is
    // refused.
    f.componentsPerPixel = static_cast<uint8_t>(order.count);
    const DomainPlan plan = PlanDomain(f, order, D::Reader::kElementBytes);
    if (plan.refusal != kFormatterOk) return plan.refusal;

    // Limited to 8..15, which keeps the shifts in the ToDepth functions and the level offset
    // defined.
    const uint32_t depth = PortableDepth(f.codingDepth);
    const inputwalk::RowPairs pairs = inputwalk::RowPairsFor(f, *record, f.frameMacroblocks);
    // The fill comes before the sampling checks, so a call refused below may already have
    // overwritten the blocks.
    if (pairs.fill) FillDomainMacroblocks(blocks, count, inputwalk::FillValue(depth));
    // The sampling code names the component count: 2 for three, 4 for four.
    if (f.samplingCode != 2 && f.samplingCode != 4) return D::kUnknownSampling;
    // A valid code must also agree with the order: code 4 with a three-component order, or 2 with
    // a four-component one, fails here in every layout.
    if (f.samplingCode != (order.count == 3 ? 2u : 4u)) return kFormatterStepFailed;

    // The upper limit is stored first.
    const int32_t upper = f.clampLimits[0], lower = f.clampLimits[1];
    // Half the range, 128 at depth 8 and 512 at depth 10, so samples are centred on zero.
    const int32_t levelOffset = 1 << (depth - 1);
    // Indexed like dest: R, G, B whatever the raster order, which is how B G R input still lands
    // in the right blocks.
    const int at[3] = {order.red, order.green, order.blue};
    // The row positions are held in row pairs and the walk takes rows, hence the doubling.
    WalkDomainRows(plan, source, blocks, count, 2 * pairs.upper, 2 * pairs.lower,
                   [&](const uint8_t* line, int16_t* const(&dest)[3][2]) {
                       for (ptrdiff_t x = 0; x < 16; ++x) {
                           const uint8_t* px = line + plan.pixelBytes * x;
                           for (int c = 0; c < 3; ++c) {
                               const int32_t v = D::ToDepth(D::Reader::Read(px, at[c]), depth);
                               // x / 8 picks the left or right block and x % 8 the sample in its
                               // row. Limiting must precede the subtraction because the limits are
                               // on the unsigned scale: 1028 with an upper limit of 1023 at depth
                               // 10 stores 511.
                               dest[c][x / 8][x % 8] = Sample16(Limit(v, lower, upper) - levelOffset);
                           }
                       }
                   });
    return kFormatterOk;
}

}  // namespace

FormatterResult CBaseDCTRGBInputFormatter_RGB_UCHAR::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                                  uint32_t count, BlockPlacementRecord* record) {
    return GatherDomainPortable<Domain8>(*this, source, blocks, count, record);
}
// Only the block path exists for these classes; a line request is refused without touching its
// arguments.
FormatterResult CBaseDCTRGBInputFormatter_RGB_UCHAR::FormatLines(const uint8_t*, uint8_t*, uint32_t, uint32_t,
                                                                 BlockPlacementRecord*) {
    return kFormatterNotSupported;
}

FormatterResult CBaseDCTRGBInputFormatter_RGB_SHORT::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                                  uint32_t count, BlockPlacementRecord* record) {
    return GatherDomainPortable<Domain16>(*this, source, blocks, count, record);
}
FormatterResult CBaseDCTRGBInputFormatter_RGB_SHORT::FormatLines(const uint8_t*, uint8_t*, uint32_t, uint32_t,
                                                                 BlockPlacementRecord*) {
    return kFormatterNotSupported;
}

FormatterResult CBaseDCTRGBInputFormatter_RGB_USHORT_2_14::FormatBlocks(const uint8_t* source, int16_t* blocks,
                                                                        uint64_t, uint32_t count,
                                                                        BlockPlacementRecord* record) {
    return GatherDomainPortable<Domain214>(*this, source, blocks, count, record);
}
FormatterResult CBaseDCTRGBInputFormatter_RGB_USHORT_2_14::FormatLines(const uint8_t*, uint8_t*, uint32_t, uint32_t,
                                                                       BlockPlacementRecord*) {
    return kFormatterNotSupported;
}

// Uses the same word reader as RGB_SHORT, but its scaling follows the coding depth instead of the
// fixed 255 factor.
FormatterResult CBaseDCTRGBInputFormatter_RGB_USHORT_10_6::FormatBlocks(const uint8_t* source, int16_t* blocks,
                                                                        uint64_t, uint32_t count,
                                                                        BlockPlacementRecord* record) {
    return GatherDomainPortable<Domain10In16>(*this, source, blocks, count, record);
}
FormatterResult CBaseDCTRGBInputFormatter_RGB_USHORT_10_6::FormatLines(const uint8_t*, uint8_t*, uint32_t, uint32_t,
                                                                       BlockPlacementRecord*) {
    return kFormatterNotSupported;
}
