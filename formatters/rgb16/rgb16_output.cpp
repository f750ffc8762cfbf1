// 16-bit RGB output formatters: the family's walks, stores, widening and line plan.
#include "formatters/rgb16/rgb16_output.h"

#include "formatters/rgb_words16.h"

namespace rgb16 {

struct Family {
    static constexpr blockwalk::WalkOptions kPortableWalk{2, true};
    static constexpr blockwalk::WalkOptions kSimdWalk{2, true, true};
    using Pack = rgbwords::PackPortable;
    // Blocks and lines reach full scale by different routes. A block component of 65280 is spread
    // to 65280 + (65280 >> 8) = 65535, while a line sample of 255 is widened to 255 x 257 = 65535
    // before the matrix, so lines use WordsFull unspread.
    template <bool kArgb>
    using BlockStore = rgbwords::Store16<rgbwords::WordsSpread, kArgb>;
    using Widen = rgbsimd::WidenBytes257;
    using Words = rgbwords::WordsFull;
    using Chroma = rgbwords::PairChroma;
    static constexpr lineplan::PlanTable kPlan = lineplan::PlanTable::kPlanarLines;
};

}  // namespace rgb16

template class rgbwords::OutputFormatter<rgb16::Family, false>;
template class rgbwords::OutputFormatter<rgb16::Family, true>;
