// 10-in-16 RGB output formatters: the family's walks, stores, widening and line plan.
#include "formatters/rgb10/rgb10_output.h"

#include "formatters/rgb_words16.h"

namespace rgb10 {

struct Family {
    static constexpr blockwalk::WalkOptions kPortableWalk{2, true};
    static constexpr blockwalk::WalkOptions kSimdWalk{2, true, true};
    using Pack = rgbwords::PackPortable;
    template <bool kArgb>
    using BlockStore = rgbwords::Store16<rgbwords::WordsTop10, kArgb>;
    using Widen = rgbsimd::WidenBytes;
    using Words = rgbwords::WordsTop10;
    using Chroma = rgbwords::LineChromaRule;
    static constexpr lineplan::PlanTable kPlan = lineplan::PlanTable::kRgb10Lines;
};

}  // namespace rgb10

// rgb10_output.h only forward declares Family and marks both instantiations extern, so they have
// to be defined here, after the struct is complete. Without one of them, the formatter class built
// on it fails to link its inherited operations.
template class rgbwords::OutputFormatter<rgb10::Family, false>;
template class rgbwords::OutputFormatter<rgb10::Family, true>;
