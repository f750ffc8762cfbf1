// Base bodies of the transform objects and the four factories.
#include "transforms/dct_objects.h"

#include "formatters/formatter_factory.h"
#include "transforms/dct_forward.h"
#include "transforms/dct_inverse_full.h"
#include "transforms/dct_inverse_reduced.h"

// Supplies the do-nothing Transform bodies of the two base classes, the entry check for inverse
// transforms, and the factories that choose a concrete class. Each factory tests its options
// pointer first, because Make takes the options by reference and reads usePortableCode from them.
// The inverse factories also choose between the full-size and the reduced class before Make
// decides between the portable and the SSE2 form.
int32_t CForwardDCT::Transform(const int16_t*, int16_t*, uint16_t, const uint8_t*, const float* const*) { return 0; }

int32_t CInverseDCT::Transform(const int16_t*, void*, uint16_t, const uint8_t*, const IDCTPlacement*) { return 1; }

int32_t CInverseDCT::CheckCall(const int16_t* coefficients, const void* destination) const {
    // The state test comes before the pointer tests, so an uninitialised object answers -1 even
    // when both arrays are missing.
    if (initialized == 0) return -1;
    if (coefficients == nullptr || destination == nullptr) return -2;
    return 0;
}

namespace {

// Both classes must derive from Base, since the new object is returned as a Base pointer.
template <class Portable, class Simd, class Base>
Base* Make(const FormatterOptions& options) {
    if (options.usePortableCode != 0) return new Portable;
    return new Simd;
}

}  // namespace

CForwardDCT* CreateForwardDCT8(const FormatterOptions* options) {
    if (options == nullptr) return nullptr;
    return Make<CBaseFDCT_8Bit_FullRes_IEEE, COptFDCT_8Bit_FullRes_IEEE, CForwardDCT>(*options);
}

CForwardDCT* CreateForwardDCT10(const FormatterOptions* options) {
    if (options == nullptr) return nullptr;
    return Make<CBaseFDCT_10Bit_FullRes_IEEE, COptFDCT_10Bit_FullRes_IEEE, CForwardDCT>(*options);
}

CInverseDCT* CreateInverseDCT8(const FormatterOptions* options, int32_t resolution) {
    if (options == nullptr) return nullptr;
    // Only the exact value 1 selects full size: 0, 2 and negative selectors all reach the reduced
    // class below.
    if (resolution == 1) return Make<CBaseIDCT_8Bit_FullRes_IEEE, COptIDCT_8Bit_FullRes_IEEE, CInverseDCT>(*options);
    return Make<CBaseIDCT_8Bit_Half_QuartRes_IEEE, COptIDCT_8Bit_Half_QuartRes_IEEE, CInverseDCT>(*options);
}

CInverseDCT* CreateInverseDCT10(const FormatterOptions* options, int32_t resolution) {
    if (options == nullptr) return nullptr;
    if (resolution == 1) return Make<CBaseIDCT_10Bit_FullRes_IEEE, COptIDCT_10Bit_FullRes_IEEE, CInverseDCT>(*options);
    return Make<CBaseIDCT_10Bit_Half_QuartRes_IEEE, COptIDCT_10Bit_Half_QuartRes_IEEE, CInverseDCT>(*options);
}
