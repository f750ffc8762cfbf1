// 2.14 RGB output formatters: the family's walks, stores, widening, words and line plan.
#include "formatters/rgb214/rgb214_output.h"

#include "formatters/rgb_words16.h"

namespace rgb214 {

struct Family {
    static constexpr blockwalk::WalkOptions kPortableWalk{2, true};
    static constexpr blockwalk::WalkOptions kSimdWalk{2, true, true};
    using Pack = rgbwords::PackPortableAs<rgbwords::WordsFixed214>;
    template <bool kArgb>
    using BlockStore = rgbwords::Store16<rgbwords::WordsFixed214, kArgb>;
    using Widen = rgbsimd::WidenBytes;
    using Words = rgbwords::WordsFixed214;
    using Chroma = rgbwords::LineChromaRule;
    // BaseOutputFormatter_RGB_USHORT_2_14 replaces FormatLines and passes its own layout, so a
    // change of this plan does not reach its planar lines.
    static constexpr lineplan::PlanTable kPlan = lineplan::PlanTable::kRgb10Lines;
};

// Words of the portable lines: the same 2.14 words with alpha 0.
struct PortableLineWords : rgbwords::WordsFixed214 {
    // This hides the inherited name rather than overriding it: only code that reads kAlpha through
    // PortableLineWords sees 0.
    static constexpr uint32_t kAlpha = 0;
};

}  // namespace rgb214

template class rgbwords::OutputFormatter<rgb214::Family, false>;
template class rgbwords::OutputFormatter<rgb214::Family, true>;

// Replaces the family's line operation so that each pixel takes the 8-bit arithmetic, with no
// 32-pixel core groups. An 8-bit component c is stored as LumaTo2_14(256 c): 16 gives 4096 and the
// word 0, 235 gives 60160 and the word 16384.
FormatterResult BaseOutputFormatter_RGB_USHORT_2_14::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                                 const uint8_t* crLine, uint8_t* dest,
                                                                 uint32_t firstLine, uint32_t lineCount,
                                                                 BlockPlacementRecord* record) {
    static constexpr rgblines::LineLayout kLayout = rgbwords::PackedLayout();
    return rgblines::FormatLines(*this, kLayout,
                                 rgbwords::ByteWriters<rgb214::PortableLineWords, rgbwords::LineChromaRule>(orderCode),
                                 lumaLine, cbLine, crLine, dest, firstLine, lineCount, record);
}
