// Formatter factories over the whole key matrix: the class each key names (from the
// factories' test order, written out as tables here), and what Create answers: the class
// itself for the classes this program has, null for the layouts not built yet.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "formatters/formatter_factory.h"

#if __has_include("formatters/yuv8_output.h")
#include "formatters/yuv8_output.h"
// Each HAVE_ switch records that a header exists. The same switch then opens the matching branches
// in IsExactly and Built and, for input classes, the matching term of the expected count. A new
// header needs all of these together, or the matrices will disagree with the factory.
#define HAVE_YUV8_OUTPUT 1
#endif
#if __has_include("formatters/yuv8_input.h")
#include "formatters/yuv8_input.h"
#define HAVE_YUV8_INPUT 1
#endif
#if __has_include("formatters/yuv8_output_10bit.h")
#include "formatters/yuv8_output_10bit.h"
#define HAVE_YUV8_10BIT 1
#endif
#if __has_include("formatters/yuv8_output_dctrgb.h")
#include "formatters/yuv8_output_dctrgb.h"
#define HAVE_YUV8_DCTRGB 1
#endif
#if __has_include("formatters/yuv10/v210_output.h")
#include "formatters/yuv10/v210_input.h"
#include "formatters/yuv10/v210_output.h"
// Only the output header is probed, but the input header is included with it, so the two must be
// present as a pair.
#define HAVE_V210 1
#endif
#if __has_include("formatters/rgb8/rgb8_output.h")
#include "formatters/rgb8/rgb8_output.h"
#define HAVE_RGB8_OUTPUT 1
#endif
#if __has_include("formatters/rgbin/rgb_input.h")
#include "formatters/rgbin/rgb_input.h"
#define HAVE_RGB_INPUT 1
#endif
#if __has_include("formatters/rgbin/rgb_domain_input.h")
#include "formatters/rgbin/rgb_domain_input.h"
#define HAVE_RGB_DOMAIN_INPUT 1
#endif
#if __has_include("formatters/yuv16/yuv16_output.h")
#include "formatters/yuv16/yuv16_input.h"
#include "formatters/yuv16/yuv16_output.h"
#define HAVE_YUV16 1
#endif
#if __has_include("formatters/rgb16/rgb16_dctrgb_output.h")
#include "formatters/rgb10/rgb10_dctrgb_output.h"
#include "formatters/rgb16/rgb16_dctrgb_output.h"
#include "formatters/rgb214/rgb214_dctrgb_output.h"
#include "formatters/rgb8/rgb8_dctrgb_output.h"
// One probed header stands for four; the 8-bit, 10-bit and 2_14 variants are expected wherever the
// rgb16 one exists.
#define HAVE_RGB_DCTRGB_OUTPUT 1
#endif
#if __has_include("formatters/rgb16/rgb16_output.h")
#include "formatters/rgb10/rgb10_output.h"
#include "formatters/rgb16/rgb16_output.h"
#define HAVE_RGB16_OUTPUT 1
#endif
#if __has_include("formatters/rgb214/rgb214_output.h")
#include "formatters/rgb214/rgb214_output.h"
#define HAVE_RGB214_OUTPUT 1
#endif
#include "formatters/rgb10/rgb10_output_10bit.h"
#include "formatters/rgb16/rgb16_output_10bit.h"
#include "formatters/rgb8/rgb8_output_10bit.h"
#if __has_include("formatters/yuv16/yuv16_float.h")
#include "formatters/yuv16/yuv16_float.h"
#define HAVE_YUV_FLOAT 1
#endif
#if __has_include("formatters/yuv10/yuv10_2_8.h")
#include "formatters/yuv10/yuv10_2_8.h"
#define HAVE_YUV_2_8 1
#endif
#if __has_include("formatters/yuv16/yuv16_output_10bit.h")
#include "formatters/yuv10/yuv10_output_10bit.h"
#include "formatters/yuv16/yuv16_output_10bit.h"
// This switch also compiles kExactTypes, which names float, 2_8 and V210 classes besides the
// 16-bit ones. All of those have to be declared by the headers included up to here.
#define HAVE_YUV_TEN_BIT_LINES 1
#endif
#if __has_include("formatters/yuv16/yuv16_dctrgb_output.h")
#include "formatters/yuv10/yuv10_dctrgb_output.h"
#include "formatters/yuv16/yuv16_dctrgb_output.h"
#define HAVE_YUV_DCTRGB_OUTPUT 1
#endif

namespace {

using Pair = std::pair<const char*, const char*>;  // (portable, SIMD)
using Table = std::map<uint32_t, Pair>;

// The key is the layout. The strings must match FormatterClassName letter for letter, and the
// spelling is not regular: in row 32 the SIMD name has an underscore before YUV and the portable
// one has none. Do not build one name from the other.
const Table kYuvOut = {
    {1, {"CBaseDCTOutputFormatter_YUV_UCHAR", "COptDCTOutputFormatter_YUV_UCHAR"}},
    {4, {"CBaseDCTOutputFormatterYUV_USHORT_10_6", "COptDCTOutputFormatterYUV_USHORT_10_6"}},
    {8, {"CBaseDCTOutputFormatterYUV_USHORT_2_14", "COptDCTOutputFormatterYUV_USHORT_2_14"}},
    {64, {"CBaseOutputFormatter_YUV_10Bit_2_8", "COptOutputFormatter_YUV_10Bit_2_8"}},
    {32, {"CBaseDCTOutputFormatterYUV_FLOAT", "COptDCTOutputFormatter_YUV_FLOAT"}},
    {1024, {"CBaseDCTOutputFormatterYUV_V210", "COptDCTOutputFormatterYUV_V210"}},
};
// Used for 10-bit lines at full size. Its row 1 also answers layout 2 at reduced size, although
// the table has no row 2.
const Table kYuvOut10 = {
    {1, {"CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn", "COptDCTOutputFormatter_YUV_UCHAR_10BitIn"}},
    {4, {"CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn", "COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn"}},
    {8, {"CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn", "COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn"}},
    {64, {"CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn", "COptOutputFormatter_YUV_10Bit_2_8_10BitIn"}},
    {32, {"CBaseDCTOutputFormatterYUV_FLOAT_10BitIn", "COptDCTOutputFormatter_YUV_FLOAT_10BitIn"}},
    {1024, {"CBaseDCTOutputFormatterYUV_V210_10BitIn", "COptDCTOutputFormatterYUV_V210_10BitIn"}},
};
// Serves RGB mode for every family other than 2. In row 8 the portable name says SHORT and the
// SIMD name USHORT.
const Table kYuvOutRgbDomain = {
    {1, {"CBaseDCTRGBOutputFormatter_YUV_UCHAR", "COptDCTRGBOutputFormatter_YUV_UCHAR"}},
    {4, {"CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6", "COptDCTRGBOutputFormatter_YUV_USHORT_10_6"}},
    {8, {"CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14", "COptDCTRGBOutputFormatter_YUV_USHORT_2_14"}},
    {32, {"CBaseDCTRGBOutputFormatter_YUV_FLOAT", "COptDCTRGBOutputFormatter_YUV_FLOAT"}},
    {1024, {"CBaseDCTRGBOutputFormatter_YUV_V210", "COptDCTRGBOutputFormatter_YUV_V210"}},
    {64, {"CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8", "COptDCTRGBOutputFormatter_YUV_10Bit_2_8"}},
};
// RGB has layout 16, which no YCbCr table has, and lacks 32, 64 and 1024. The names in row 8 start
// without the leading C.
const Table kRgbOut = {
    {1, {"CBaseDCTOutputFormatter_RGB_UCHAR", "COptDCTOutputFormatter_RGB_UCHAR"}},
    {4, {"CBaseDCTOutputFormatter_RGB_USHORT_10_6", "COptDCTOutputFormatter_RGB_USHORT_10_6"}},
    {8, {"BaseOutputFormatter_RGB_USHORT_2_14", "OptOutputFormatter_RGB_USHORT_2_14"}},
    {16, {"CBaseDCTOutputFormatter_RGB_SHORT", "COptDCTOutputFormatter_RGB_SHORT"}},
};
// Reached only with divisor 1, because ExpectedOutput gives family 2 no class for 10-bit lines at
// reduced size.
const Table kRgbOut10 = {
    {1, {"CBaseDCTOutputFormatter_RGB_UCHAR_10BitIn", "COptDCTOutputFormatter_RGB_UCHAR_10BitIn"}},
    {4, {"CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn", "COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn"}},
    {8, {"BaseOutputFormatter_RGB_USHORT_2_14_10BitIn", "OptOutputFormatter_RGB_USHORT_2_14_10BitIn"}},
    {16, {"CBaseDCTOutputFormatter_RGB_SHORT_10BitIn", "COptDCTOutputFormatter_RGB_SHORT_10BitIn"}},
};
// Chosen in RGB mode for family 2 alone. Divisor and 10-bit flag play no part in that choice.
const Table kRgbOutRgbDomain = {
    {1, {"CBaseDCTRGBOutputFormatter_RGB_UCHAR", "COptDCTRGBOutputFormatter_RGB_UCHAR"}},
    {4, {"CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6", "COptDCTRGBOutputFormatter_RGB_USHORT_10_6"}},
    {16, {"CBaseDCTRGBOutputFormatter_RGB_SHORT", "COptDCTRGBOutputFormatter_RGB_SHORT"}},
    {8, {"CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14", "COptDCTRGBOutputFormatter_RGB_USHORT_2_14"}},
};
// Covers the same six layouts as the YCbCr output tables, with its own irregular names, such as
// Short in row 8 for the portable class.
const Table kYuvIn = {
    {1, {"CBaseDCTInputFormatter_YUV_UCHAR", "COptDCTInputFormatter_YUV_UCHAR"}},
    {4, {"CBaseDCTInputFormatter_YUV_USHORT_10_6", "COptDCTInputFormatter_YUV_USHORT_10_6"}},
    {8, {"CBaseInputFormatterYUV_Short_2_14", "COptInputFormatter_YUV_USHORT_2_14"}},
    {32, {"CBaseDCTInputFormatter_YUV_FLOAT", "COptDCTInputFormatter_YUV_FLOAT"}},
    {64, {"CBaseInputFormatterYUV_10_2_8", "COptInputFormatter_YUV_10Bit_2_8"}},
    {1024, {"CBaseInputFormatterYUV_V210", "COptDCTInputFormatter_YUV_V210"}},
};
const Table kRgbIn = {
    {1, {"CBaseDCTInputFormatter_RGB_UCHAR", "COptDCTInputFormatter_RGB_UCHAR"}},
    {4, {"CBaseDCTInputFormatter_RGB_USHORT_10_6", "COptDCTInputFormatter_RGB_USHORT_10_6"}},
    {8, {"CBaseDCTInputFormatter_RGB_USHORT_2_14", "COptDCTInputFormatter_RGB_USHORT_2_14"}},
    {16, {"CBaseDCTInputFormatter_RGB_SHORT", "COptDCTInputFormatter_RGB_SHORT"}},
};
// The capital P in the SIMD name of row 16 is how the class itself is spelled; IsExactly casts to
// the same identifier.
const Table kRgbInRgbDomain = {
    {1, {"CBaseDCTRGBInputFormatter_RGB_UCHAR", "COptDCTRGBInputFormatter_RGB_UCHAR"}},
    {4, {"CBaseDCTRGBInputFormatter_RGB_USHORT_10_6", "COptDCTRGBInputFormatter_RGB_USHORT_10_6"}},
    {8, {"CBaseDCTRGBInputFormatter_RGB_USHORT_2_14", "COptDCTRGBInputFormatter_RGB_USHORT_2_14"}},
    {16, {"CBaseDCTRGBInputFormatter_RGB_SHORT", "COPtDCTRGBInputFormatter_RGB_SHORT"}},
};

// A layout without a row means that no class exists for the key. The matrices compare that answer
// with the factory's name for the chosen id just like a real one, so wrong hits and wrong misses
// both fail.
std::string Lookup(const Table& t, uint32_t layout, bool portable) {
    const auto it = t.find(layout);
    if (it == t.end()) return "";
    return portable ? it->second.first : it->second.second;
}

// Families 4 and 8 are interchangeable throughout the expectations: wherever a YCbCr class is
// chosen for one, the same class is chosen for the other.
bool Yuv(uint32_t family) { return family == 4 || family == 8; }

// The order of the tests is the rule: RGB mode decides first, then the 10-bit flag, then the
// divisor, and the family last. Example: SIMD, no RGB mode, layout 2, divisor 2, 10-bit, family 4
// passes the first two tests, enters the reduced-size branch and ends at the 10BitIn class in row
// 1.
std::string ExpectedOutput(bool portable, bool rgbMode, uint32_t layout, uint32_t div, uint32_t ten, uint32_t family) {
    // Any family but 2 gets the YCbCr class here, even values such as 0 or 16 that name nothing
    // outside RGB mode.
    if (rgbMode) return Lookup(family == 2 ? kRgbOutRgbDomain : kYuvOutRgbDomain, layout, portable);
    // Without 10-bit lines the divisor is ignored, so divisors 1 and 4 name the same class.
    // Whether that class can be created at the divisor is a separate matter, handled by
    // FullSizeOnly.
    if (ten == 0) {
        if (Yuv(family)) return Lookup(kYuvOut, layout, portable);
        return family == 2 ? Lookup(kRgbOut, layout, portable) : "";
    }
    // Every divisor other than 1 counts as reduced size, including 3 and 0. Families other than 2
    // are not told apart here, so family 0 gets the same answers as family 4.
    if (div != 1) {
        if (family == 2) return "";
        if (layout == 1) return Lookup(kYuvOut, 1, portable);
        // Layout 2 is a key only in this branch. It asks for row 1 of the 10-bit table, because
        // the stored pair belongs to layout 1.
        if (layout == 2) return Lookup(kYuvOut10, 1, portable);
        return "";
    }
    // Full size with any non-zero 10-bit flag; here the family matters again.
    if (Yuv(family)) return Lookup(kYuvOut10, layout, portable);
    return family == 2 ? Lookup(kRgbOut10, layout, portable) : "";
}

// Input selection has neither divisor nor 10-bit flag. RGB mode also differs from the output side:
// families other than 2 get no class instead of falling back to a YCbCr one.
std::string ExpectedInput(bool portable, bool rgbMode, uint32_t layout, uint32_t family) {
    if (rgbMode) return family == 2 ? Lookup(kRgbInRgbDomain, layout, portable) : "";
    if (Yuv(family)) return Lookup(kYuvIn, layout, portable);
    return family == 2 ? Lookup(kRgbIn, layout, portable) : "";
}

// Besides the layouts that have table rows, the list holds values that must find nothing (0, 3,
// 128, 512, 2048 and all ones) and 2, which is valid only for 10-bit lines at reduced size. All
// ones also catches a selector that tests bits instead of comparing whole values.
constexpr uint32_t kLayouts[] = {0, 1, 2, 3, 4, 8, 16, 32, 64, 128, 512, 1024, 2048, 0xFFFFFFFFu};
// Only 2, 4 and 8 have tables of their own. The others show where the selector ignores the family:
// RGB mode output and reduced 10-bit output.
constexpr uint32_t kFamilies[] = {0, 1, 2, 3, 4, 5, 8, 16};
// 1 means full size. 3 and 0 are there to show that the selector compares with 1 and does not
// accept just 2 and 4.
constexpr uint32_t kDivisors[] = {1, 2, 4, 3, 0};
// The value 2 shows that any non-zero flag counts as 10-bit, not only 1.
constexpr uint32_t kTenBit[] = {0, 1, 2};

#if defined(HAVE_YUV_TEN_BIT_LINES)
template <class T>
bool IsType(CDCTOutputFormatter* f) {
    // typeid on the dereferenced pointer gives the object's real class and so rejects subclasses,
    // which dynamic_cast would accept. The null test has to come first, because typeid of a
    // dereferenced null pointer throws std::bad_typeid.
    return f != nullptr && typeid(*f) == typeid(T);
}
// The YCbCr classes with a `_10BitIn` subclass beyond 8 bits, and those subclasses.
const std::map<std::string, bool (*)(CDCTOutputFormatter*)> kExactTypes = {
    {"CBaseDCTOutputFormatterYUV_USHORT_10_6", IsType<CBaseDCTOutputFormatterYUV_USHORT_10_6>},
    {"COptDCTOutputFormatterYUV_USHORT_10_6", IsType<COptDCTOutputFormatterYUV_USHORT_10_6>},
    {"CBaseDCTOutputFormatterYUV_USHORT_2_14", IsType<CBaseDCTOutputFormatterYUV_USHORT_2_14>},
    {"COptDCTOutputFormatterYUV_USHORT_2_14", IsType<COptDCTOutputFormatterYUV_USHORT_2_14>},
    {"CBaseDCTOutputFormatterYUV_FLOAT", IsType<CBaseDCTOutputFormatterYUV_FLOAT>},
    {"COptDCTOutputFormatter_YUV_FLOAT", IsType<COptDCTOutputFormatter_YUV_FLOAT>},
    {"CBaseOutputFormatter_YUV_10Bit_2_8", IsType<CBaseOutputFormatter_YUV_10Bit_2_8>},
    {"COptOutputFormatter_YUV_10Bit_2_8", IsType<COptOutputFormatter_YUV_10Bit_2_8>},
    {"CBaseDCTOutputFormatterYUV_V210", IsType<CBaseDCTOutputFormatterYUV_V210>},
    {"CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn", IsType<CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn>},
    {"COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn", IsType<COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn>},
    {"CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn", IsType<CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn>},
    {"COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn", IsType<COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn>},
    {"CBaseDCTOutputFormatterYUV_FLOAT_10BitIn", IsType<CBaseDCTOutputFormatterYUV_FLOAT_10BitIn>},
    {"COptDCTOutputFormatter_YUV_FLOAT_10BitIn", IsType<COptDCTOutputFormatter_YUV_FLOAT_10BitIn>},
    {"CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn", IsType<CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn>},
    {"COptOutputFormatter_YUV_10Bit_2_8_10BitIn", IsType<COptOutputFormatter_YUV_10Bit_2_8_10BitIn>},
    {"CBaseDCTOutputFormatterYUV_V210_10BitIn", IsType<CBaseDCTOutputFormatterYUV_V210_10BitIn>},
};
#endif

// Identity of a created object: exactly the named class (not a subclass of it).
bool IsExactly(const std::string& name, CDCTOutputFormatter* f) {
#if defined(HAVE_YUV_TEN_BIT_LINES)
    // The map is asked first and its answer is final. For a name it holds, such as
    // CBaseDCTOutputFormatterYUV_V210, the cast branches further down are reached only in a build
    // without the map.
    if (const auto it = kExactTypes.find(name); it != kExactTypes.end()) return it->second(f);
#endif
#if defined(HAVE_YUV8_OUTPUT)
    // dynamic_cast also succeeds for derived objects, so the portable name has to turn away the
    // SIMD and 10BitIn classes explicitly. The lone semicolon after the #if block ends the return
    // in both builds; keep it outside the condition.
    if (name == "CBaseDCTOutputFormatter_YUV_UCHAR")
        return dynamic_cast<CBaseDCTOutputFormatter_YUV_UCHAR*>(f) != nullptr &&
               dynamic_cast<COptDCTOutputFormatter_YUV_UCHAR*>(f) == nullptr
#if defined(HAVE_YUV8_10BIT)
               && dynamic_cast<CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn*>(f) == nullptr
#endif
            ;
    // The same exclusion for the SIMD class: without it, a 10BitIn object derived from this class
    // would pass as the plain one.
    if (name == "COptDCTOutputFormatter_YUV_UCHAR")
        return dynamic_cast<COptDCTOutputFormatter_YUV_UCHAR*>(f) != nullptr
#if defined(HAVE_YUV8_10BIT)
               && dynamic_cast<COptDCTOutputFormatter_YUV_UCHAR_10BitIn*>(f) == nullptr
#endif
            ;
#endif
#if defined(HAVE_YUV8_10BIT)
    if (name == "CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn")
        return dynamic_cast<CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn*>(f) != nullptr;
    if (name == "COptDCTOutputFormatter_YUV_UCHAR_10BitIn")
        return dynamic_cast<COptDCTOutputFormatter_YUV_UCHAR_10BitIn*>(f) != nullptr;
#endif
#if defined(HAVE_YUV8_DCTRGB)
    if (name == "CBaseDCTRGBOutputFormatter_YUV_UCHAR")
        return dynamic_cast<CBaseDCTRGBOutputFormatter_YUV_UCHAR*>(f) != nullptr;
    if (name == "COptDCTRGBOutputFormatter_YUV_UCHAR")
        return dynamic_cast<COptDCTRGBOutputFormatter_YUV_UCHAR*>(f) != nullptr;
#endif
#if defined(HAVE_V210)
    if (name == "CBaseDCTOutputFormatterYUV_V210")
        return dynamic_cast<CBaseDCTOutputFormatterYUV_V210*>(f) != nullptr &&
               dynamic_cast<COptDCTOutputFormatterYUV_V210*>(f) == nullptr;
    // The SIMD V210 class has no entry in kExactTypes, so it is always identified here, by cast.
    if (name == "COptDCTOutputFormatterYUV_V210") return dynamic_cast<COptDCTOutputFormatterYUV_V210*>(f) != nullptr;
#endif
#if defined(HAVE_RGB8_OUTPUT)
    if (name == "CBaseDCTOutputFormatter_RGB_UCHAR")
        return dynamic_cast<CBaseDCTOutputFormatter_RGB_UCHAR*>(f) != nullptr;
    // The 10BitIn type can be named without a switch of its own, because its header is included
    // unconditionally above.
    if (name == "COptDCTOutputFormatter_RGB_UCHAR")
        return dynamic_cast<COptDCTOutputFormatter_RGB_UCHAR*>(f) != nullptr &&
               dynamic_cast<COptDCTOutputFormatter_RGB_UCHAR_10BitIn*>(f) == nullptr;
#endif
    // These five names stand outside any #if, matching the unconditional includes and the
    // unconditional list in Built. The portable 8-bit 10BitIn name is missing from both places, so
    // the matrix expects null for it.
    if (name == "COptDCTOutputFormatter_RGB_UCHAR_10BitIn")
        return dynamic_cast<COptDCTOutputFormatter_RGB_UCHAR_10BitIn*>(f) != nullptr;
    if (name == "CBaseDCTOutputFormatter_RGB_SHORT_10BitIn")
        return dynamic_cast<CBaseDCTOutputFormatter_RGB_SHORT_10BitIn*>(f) != nullptr;
    if (name == "COptDCTOutputFormatter_RGB_SHORT_10BitIn")
        return dynamic_cast<COptDCTOutputFormatter_RGB_SHORT_10BitIn*>(f) != nullptr;
    if (name == "CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn")
        return dynamic_cast<CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn*>(f) != nullptr;
    if (name == "COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn")
        return dynamic_cast<COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn*>(f) != nullptr;
#if defined(HAVE_YUV16)
    // These four names are also in kExactTypes; the casts serve builds that have the 16-bit
    // classes but not the 10-bit line classes.
    if (name == "CBaseDCTOutputFormatterYUV_USHORT_10_6")
        return dynamic_cast<CBaseDCTOutputFormatterYUV_USHORT_10_6*>(f) != nullptr;
    if (name == "COptDCTOutputFormatterYUV_USHORT_10_6")
        return dynamic_cast<COptDCTOutputFormatterYUV_USHORT_10_6*>(f) != nullptr;
    if (name == "CBaseDCTOutputFormatterYUV_USHORT_2_14")
        return dynamic_cast<CBaseDCTOutputFormatterYUV_USHORT_2_14*>(f) != nullptr;
    if (name == "COptDCTOutputFormatterYUV_USHORT_2_14")
        return dynamic_cast<COptDCTOutputFormatterYUV_USHORT_2_14*>(f) != nullptr;
#endif
#if defined(HAVE_RGB_DCTRGB_OUTPUT)
    if (name == "CBaseDCTRGBOutputFormatter_RGB_SHORT")
        return dynamic_cast<CBaseDCTRGBOutputFormatter_RGB_SHORT*>(f) != nullptr;
    if (name == "COptDCTRGBOutputFormatter_RGB_SHORT")
        return dynamic_cast<COptDCTRGBOutputFormatter_RGB_SHORT*>(f) != nullptr;
    if (name == "CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6")
        return dynamic_cast<CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6*>(f) != nullptr;
    if (name == "COptDCTRGBOutputFormatter_RGB_USHORT_10_6")
        return dynamic_cast<COptDCTRGBOutputFormatter_RGB_USHORT_10_6*>(f) != nullptr;
    if (name == "CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14")
        return dynamic_cast<CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14*>(f) != nullptr;
    if (name == "COptDCTRGBOutputFormatter_RGB_USHORT_2_14")
        return dynamic_cast<COptDCTRGBOutputFormatter_RGB_USHORT_2_14*>(f) != nullptr;
    // Only the SIMD class of the 8-bit pair is handled. Built leaves out the portable one too, so
    // no created object ever has to be matched against that name.
    if (name == "COptDCTRGBOutputFormatter_RGB_UCHAR")
        return dynamic_cast<COptDCTRGBOutputFormatter_RGB_UCHAR*>(f) != nullptr;
#endif
#if defined(HAVE_RGB16_OUTPUT)
    // Each of the four plain classes in this group rejects its own 10BitIn counterpart, so the
    // factory cannot hand out the 10-bit variant for an 8-bit key unnoticed.
    if (name == "CBaseDCTOutputFormatter_RGB_SHORT")
        return dynamic_cast<CBaseDCTOutputFormatter_RGB_SHORT*>(f) != nullptr &&
               dynamic_cast<CBaseDCTOutputFormatter_RGB_SHORT_10BitIn*>(f) == nullptr;
    if (name == "COptDCTOutputFormatter_RGB_SHORT")
        return dynamic_cast<COptDCTOutputFormatter_RGB_SHORT*>(f) != nullptr &&
               dynamic_cast<COptDCTOutputFormatter_RGB_SHORT_10BitIn*>(f) == nullptr;
    if (name == "CBaseDCTOutputFormatter_RGB_USHORT_10_6")
        return dynamic_cast<CBaseDCTOutputFormatter_RGB_USHORT_10_6*>(f) != nullptr &&
               dynamic_cast<CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn*>(f) == nullptr;
    if (name == "COptDCTOutputFormatter_RGB_USHORT_10_6")
        return dynamic_cast<COptDCTOutputFormatter_RGB_USHORT_10_6*>(f) != nullptr &&
               dynamic_cast<COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn*>(f) == nullptr;
#endif
#if defined(HAVE_RGB214_OUTPUT)
    // The plain 2_14 names exclude the 10BitIn classes, while the two 10BitIn names below need
    // only the positive cast.
    if (name == "BaseOutputFormatter_RGB_USHORT_2_14")
        return dynamic_cast<BaseOutputFormatter_RGB_USHORT_2_14*>(f) != nullptr &&
               dynamic_cast<BaseOutputFormatter_RGB_USHORT_2_14_10BitIn*>(f) == nullptr;
    if (name == "OptOutputFormatter_RGB_USHORT_2_14")
        return dynamic_cast<OptOutputFormatter_RGB_USHORT_2_14*>(f) != nullptr &&
               dynamic_cast<OptOutputFormatter_RGB_USHORT_2_14_10BitIn*>(f) == nullptr;
    if (name == "BaseOutputFormatter_RGB_USHORT_2_14_10BitIn")
        return dynamic_cast<BaseOutputFormatter_RGB_USHORT_2_14_10BitIn*>(f) != nullptr;
    if (name == "OptOutputFormatter_RGB_USHORT_2_14_10BitIn")
        return dynamic_cast<OptOutputFormatter_RGB_USHORT_2_14_10BitIn*>(f) != nullptr;
#endif
#if defined(HAVE_YUV_FLOAT)
    if (name == "CBaseDCTOutputFormatterYUV_FLOAT") return dynamic_cast<CBaseDCTOutputFormatterYUV_FLOAT*>(f) != nullptr;
    if (name == "COptDCTOutputFormatter_YUV_FLOAT") return dynamic_cast<COptDCTOutputFormatter_YUV_FLOAT*>(f) != nullptr;
#endif
#if defined(HAVE_YUV_2_8)
    if (name == "CBaseOutputFormatter_YUV_10Bit_2_8")
        return dynamic_cast<CBaseOutputFormatter_YUV_10Bit_2_8*>(f) != nullptr;
    if (name == "COptOutputFormatter_YUV_10Bit_2_8") return dynamic_cast<COptOutputFormatter_YUV_10Bit_2_8*>(f) != nullptr;
#endif
#if defined(HAVE_YUV_DCTRGB_OUTPUT)
    if (name == "CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6")
        return dynamic_cast<CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6*>(f) != nullptr;
    if (name == "COptDCTRGBOutputFormatter_YUV_USHORT_10_6")
        return dynamic_cast<COptDCTRGBOutputFormatter_YUV_USHORT_10_6*>(f) != nullptr;
    if (name == "CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14")
        return dynamic_cast<CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14*>(f) != nullptr;
    if (name == "COptDCTRGBOutputFormatter_YUV_USHORT_2_14")
        return dynamic_cast<COptDCTRGBOutputFormatter_YUV_USHORT_2_14*>(f) != nullptr;
    if (name == "CBaseDCTRGBOutputFormatter_YUV_FLOAT")
        return dynamic_cast<CBaseDCTRGBOutputFormatter_YUV_FLOAT*>(f) != nullptr;
    if (name == "COptDCTRGBOutputFormatter_YUV_FLOAT")
        return dynamic_cast<COptDCTRGBOutputFormatter_YUV_FLOAT*>(f) != nullptr;
    if (name == "CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8")
        return dynamic_cast<CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8*>(f) != nullptr;
    if (name == "COptDCTRGBOutputFormatter_YUV_10Bit_2_8")
        return dynamic_cast<COptDCTRGBOutputFormatter_YUV_10Bit_2_8*>(f) != nullptr;
    // V210 has just the portable class in this group. The SIMD name from kYuvOutRgbDomain has no
    // branch here and no entry in Built, so that key must give null.
    if (name == "CBaseDCTRGBOutputFormatter_YUV_V210")
        return dynamic_cast<CBaseDCTRGBOutputFormatter_YUV_V210*>(f) != nullptr;
#endif
    // A name without a branch counts as a mismatch. Adding a class to Built but not here therefore
    // fails the matrix as soon as the factory creates it.
    return false;
}
// The overload is picked by the pointer type, so both matrices can call the same name. Input
// classes have no exact-type map; everything here rests on casts.
bool IsExactly(const std::string& name, CDCTInputFormatter* f) {
#if defined(HAVE_YUV8_INPUT)
    if (name == "CBaseDCTInputFormatter_YUV_UCHAR")
        return dynamic_cast<CBaseDCTInputFormatter_YUV_UCHAR*>(f) != nullptr &&
               dynamic_cast<COptDCTInputFormatter_YUV_UCHAR*>(f) == nullptr;
    if (name == "COptDCTInputFormatter_YUV_UCHAR") return dynamic_cast<COptDCTInputFormatter_YUV_UCHAR*>(f) != nullptr;
#endif
#if defined(HAVE_V210)
    // The portable name refuses the SIMD class, as with the 8-bit pair above, so a swapped
    // portable flag would show.
    if (name == "CBaseInputFormatterYUV_V210")
        return dynamic_cast<CBaseInputFormatterYUV_V210*>(f) != nullptr &&
               dynamic_cast<COptDCTInputFormatter_YUV_V210*>(f) == nullptr;
    if (name == "COptDCTInputFormatter_YUV_V210") return dynamic_cast<COptDCTInputFormatter_YUV_V210*>(f) != nullptr;
#endif
#if defined(HAVE_RGB_INPUT)
    // The RGB input classes derive from the input base alone.
    if (name == "CBaseDCTInputFormatter_RGB_UCHAR") return dynamic_cast<CBaseDCTInputFormatter_RGB_UCHAR*>(f) != nullptr;
    if (name == "CBaseDCTInputFormatter_RGB_SHORT") return dynamic_cast<CBaseDCTInputFormatter_RGB_SHORT*>(f) != nullptr;
    if (name == "CBaseDCTInputFormatter_RGB_USHORT_2_14")
        return dynamic_cast<CBaseDCTInputFormatter_RGB_USHORT_2_14*>(f) != nullptr;
    if (name == "CBaseDCTInputFormatter_RGB_USHORT_10_6")
        return dynamic_cast<CBaseDCTInputFormatter_RGB_USHORT_10_6*>(f) != nullptr;
    if (name == "COptDCTInputFormatter_RGB_UCHAR") return dynamic_cast<COptDCTInputFormatter_RGB_UCHAR*>(f) != nullptr;
    if (name == "COptDCTInputFormatter_RGB_SHORT") return dynamic_cast<COptDCTInputFormatter_RGB_SHORT*>(f) != nullptr;
    if (name == "COptDCTInputFormatter_RGB_USHORT_2_14")
        return dynamic_cast<COptDCTInputFormatter_RGB_USHORT_2_14*>(f) != nullptr;
    if (name == "COptDCTInputFormatter_RGB_USHORT_10_6")
        return dynamic_cast<COptDCTInputFormatter_RGB_USHORT_10_6*>(f) != nullptr;
#endif
#if defined(HAVE_RGB_DOMAIN_INPUT)
    if (name == "CBaseDCTRGBInputFormatter_RGB_UCHAR")
        return dynamic_cast<CBaseDCTRGBInputFormatter_RGB_UCHAR*>(f) != nullptr;
    if (name == "CBaseDCTRGBInputFormatter_RGB_SHORT")
        return dynamic_cast<CBaseDCTRGBInputFormatter_RGB_SHORT*>(f) != nullptr;
    if (name == "CBaseDCTRGBInputFormatter_RGB_USHORT_2_14")
        return dynamic_cast<CBaseDCTRGBInputFormatter_RGB_USHORT_2_14*>(f) != nullptr;
    if (name == "CBaseDCTRGBInputFormatter_RGB_USHORT_10_6")
        return dynamic_cast<CBaseDCTRGBInputFormatter_RGB_USHORT_10_6*>(f) != nullptr;
    if (name == "COptDCTRGBInputFormatter_RGB_UCHAR")
        return dynamic_cast<COptDCTRGBInputFormatter_RGB_UCHAR*>(f) != nullptr;
    // Spelled with a capital P in both the string and the type; changing only one of them would
    // break the match with kRgbInRgbDomain.
    if (name == "COPtDCTRGBInputFormatter_RGB_SHORT")
        return dynamic_cast<COPtDCTRGBInputFormatter_RGB_SHORT*>(f) != nullptr;
    if (name == "COptDCTRGBInputFormatter_RGB_USHORT_2_14")
        return dynamic_cast<COptDCTRGBInputFormatter_RGB_USHORT_2_14*>(f) != nullptr;
    if (name == "COptDCTRGBInputFormatter_RGB_USHORT_10_6")
        return dynamic_cast<COptDCTRGBInputFormatter_RGB_USHORT_10_6*>(f) != nullptr;
#endif
#if defined(HAVE_YUV16)
    if (name == "CBaseDCTInputFormatter_YUV_USHORT_10_6")
        return dynamic_cast<CBaseDCTInputFormatter_YUV_USHORT_10_6*>(f) != nullptr;
    if (name == "COptDCTInputFormatter_YUV_USHORT_10_6")
        return dynamic_cast<COptDCTInputFormatter_YUV_USHORT_10_6*>(f) != nullptr;
    if (name == "CBaseInputFormatterYUV_Short_2_14") return dynamic_cast<CBaseInputFormatterYUV_Short_2_14*>(f) != nullptr;
    if (name == "COptInputFormatter_YUV_USHORT_2_14") return dynamic_cast<COptInputFormatter_YUV_USHORT_2_14*>(f) != nullptr;
#endif
#if defined(HAVE_YUV_FLOAT)
    if (name == "CBaseDCTInputFormatter_YUV_FLOAT") return dynamic_cast<CBaseDCTInputFormatter_YUV_FLOAT*>(f) != nullptr;
    if (name == "COptDCTInputFormatter_YUV_FLOAT") return dynamic_cast<COptDCTInputFormatter_YUV_FLOAT*>(f) != nullptr;
#endif
#if defined(HAVE_YUV_2_8)
    if (name == "CBaseInputFormatterYUV_10_2_8") return dynamic_cast<CBaseInputFormatterYUV_10_2_8*>(f) != nullptr;
    if (name == "COptInputFormatter_YUV_10Bit_2_8") return dynamic_cast<COptInputFormatter_YUV_10Bit_2_8*>(f) != nullptr;
#endif
    // As in the output overload, an unknown name never matches.
    return false;
}

// The classes this program builds so far.
bool Built(const std::string& name) {
#if defined(HAVE_YUV8_OUTPUT)
    // Built has to agree with the factory in both directions. The output matrix compares it with
    // FormatterClassAvailable for every key, so a class missing here fails just as one listed too
    // early does.
    if (name == "CBaseDCTOutputFormatter_YUV_UCHAR" || name == "COptDCTOutputFormatter_YUV_UCHAR") return true;
#endif
#if defined(HAVE_YUV8_10BIT)
    if (name == "CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn" || name == "COptDCTOutputFormatter_YUV_UCHAR_10BitIn")
        return true;
#endif
#if defined(HAVE_YUV8_DCTRGB)
    if (name == "CBaseDCTRGBOutputFormatter_YUV_UCHAR" || name == "COptDCTRGBOutputFormatter_YUV_UCHAR") return true;
#endif
#if defined(HAVE_RGB8_OUTPUT)
    if (name == "CBaseDCTOutputFormatter_RGB_UCHAR" || name == "COptDCTOutputFormatter_RGB_UCHAR") return true;
#endif
#if defined(HAVE_RGB16_OUTPUT)
    if (name == "CBaseDCTOutputFormatter_RGB_SHORT" || name == "COptDCTOutputFormatter_RGB_SHORT" ||
        name == "CBaseDCTOutputFormatter_RGB_USHORT_10_6" || name == "COptDCTOutputFormatter_RGB_USHORT_10_6")
        return true;
#endif
#if defined(HAVE_RGB214_OUTPUT)
    // name is a std::string, so the comparison with each literal is by content, not by address.
    for (const char* c : {"BaseOutputFormatter_RGB_USHORT_2_14", "OptOutputFormatter_RGB_USHORT_2_14",
                          "BaseOutputFormatter_RGB_USHORT_2_14_10BitIn", "OptOutputFormatter_RGB_USHORT_2_14_10BitIn"})
        if (name == c) return true;
#endif
    for (const char* c : {"COptDCTOutputFormatter_RGB_UCHAR_10BitIn", "CBaseDCTOutputFormatter_RGB_SHORT_10BitIn",
                          "COptDCTOutputFormatter_RGB_SHORT_10BitIn", "CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn",
                          "COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn"})
        if (name == c) return true;
#if defined(HAVE_YUV8_INPUT)
    if (name == "CBaseDCTInputFormatter_YUV_UCHAR" || name == "COptDCTInputFormatter_YUV_UCHAR") return true;
#endif
#if defined(HAVE_V210)
    if (name == "CBaseDCTOutputFormatterYUV_V210" || name == "COptDCTOutputFormatterYUV_V210" ||
        name == "CBaseInputFormatterYUV_V210" || name == "COptDCTInputFormatter_YUV_V210")
        return true;
#endif
#if defined(HAVE_RGB_INPUT)
    // Both names of every row count as built, so a row added to kRgbIn is at once expected from
    // the factory. The layout of the row is not needed.
    for (const auto& [layout, names] : kRgbIn)
        if (name == names.first || name == names.second) return true;
#endif
#if defined(HAVE_RGB_DOMAIN_INPUT)
    // The same rule for the RGB-domain inputs: the table itself is the list of built classes.
    for (const auto& [layout, names] : kRgbInRgbDomain)
        if (name == names.first || name == names.second) return true;
#endif
#if defined(HAVE_YUV16)
    for (const char* c : {"CBaseDCTOutputFormatterYUV_USHORT_10_6", "COptDCTOutputFormatterYUV_USHORT_10_6",
                          "CBaseDCTOutputFormatterYUV_USHORT_2_14", "COptDCTOutputFormatterYUV_USHORT_2_14",
                          "CBaseDCTInputFormatter_YUV_USHORT_10_6", "COptDCTInputFormatter_YUV_USHORT_10_6",
                          "CBaseInputFormatterYUV_Short_2_14", "COptInputFormatter_YUV_USHORT_2_14"})
        if (name == c) return true;
#endif
#if defined(HAVE_RGB_DCTRGB_OUTPUT)
    // Seven of the eight names in kRgbOutRgbDomain; the portable 8-bit class is left out, and the
    // matrix then requires null for it.
    for (const char* c : {"CBaseDCTRGBOutputFormatter_RGB_SHORT", "COptDCTRGBOutputFormatter_RGB_SHORT",
                          "CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6", "COptDCTRGBOutputFormatter_RGB_USHORT_10_6",
                          "CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14", "COptDCTRGBOutputFormatter_RGB_USHORT_2_14",
                          "COptDCTRGBOutputFormatter_RGB_UCHAR"})
        if (name == c) return true;
#endif
#if defined(HAVE_YUV_FLOAT)
    for (const char* c : {"CBaseDCTOutputFormatterYUV_FLOAT", "COptDCTOutputFormatter_YUV_FLOAT",
                          "CBaseDCTInputFormatter_YUV_FLOAT", "COptDCTInputFormatter_YUV_FLOAT"})
        if (name == c) return true;
#endif
#if defined(HAVE_YUV_2_8)
    for (const char* c : {"CBaseOutputFormatter_YUV_10Bit_2_8", "COptOutputFormatter_YUV_10Bit_2_8",
                          "CBaseInputFormatterYUV_10_2_8", "COptInputFormatter_YUV_10Bit_2_8"})
        if (name == c) return true;
#endif
#if defined(HAVE_YUV_TEN_BIT_LINES)
    // Every YCbCr `_10BitIn` class beyond 8 bits but the SIMD V210 one.
    if (name.ends_with("_10BitIn") && kExactTypes.count(name) != 0) return true;
#endif
#if defined(HAVE_YUV_DCTRGB_OUTPUT)
    // Nine names: the two 8-bit classes come under their own switch further up, and the SIMD V210
    // class is not listed, so its key is expected to give null.
    for (const char* c : {"CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6", "COptDCTRGBOutputFormatter_YUV_USHORT_10_6",
                          "CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14", "COptDCTRGBOutputFormatter_YUV_USHORT_2_14",
                          "CBaseDCTRGBOutputFormatter_YUV_FLOAT", "COptDCTRGBOutputFormatter_YUV_FLOAT",
                          "CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8", "COptDCTRGBOutputFormatter_YUV_10Bit_2_8",
                          "CBaseDCTRGBOutputFormatter_YUV_V210"})
        if (name == c) return true;
#endif
    // Keys that select no class end here as well, which is why the matrices need no separate case
    // for them: not built means null.
    return false;
}

// Output classes built for full size only (their writers place whole 16-pixel segments).
bool FullSizeOnly(const std::string& name) {
    // The 10BitIn V210 classes need no entry, because 10-bit lines at reduced size never select
    // V210. The RGB-domain V210 class is not listed either, so it has to be creatable at every
    // divisor.
    return name == "CBaseDCTOutputFormatterYUV_V210" || name == "COptDCTOutputFormatterYUV_V210";
}

TEST(FormatterFactoryTest, OutputKeyMatrix) {
    int keys = 0, created = 0;
    // Every combination is tried, including senseless ones, so that a key outside the tables is
    // shown to be refused and not merely left untested.
    for (uint32_t portable : {0u, 1u})
        for (uint32_t rgb : {0u, 1u})
            for (uint32_t layout : kLayouts)
                for (uint32_t family : kFamilies)
                    for (uint32_t div : kDivisors)
                        for (uint32_t ten : kTenBit) {
                            // A failure deep in six nested loops would be useless without its key;
                            // the trace adds all six values to each message.
                            SCOPED_TRACE(::testing::Message() << "portable " << portable << " rgb " << rgb << " layout "
                                                              << layout << " family " << family << " div " << div
                                                              << " ten " << ten);
                            const FormatterOptions options(portable, rgb);
                            const std::string expect = ExpectedOutput(portable, rgb, layout, div, ten, family);
                            // Selection and creation are checked apart. This call only names a
                            // class and does so even for one that cannot be created, so the name
                            // is compared before any object exists.
                            const FormatterClassId id = SelectOutputFormatterClass(options, layout, div, ten, family);
                            ASSERT_EQ(std::string(FormatterClassName(id)), expect);
                            ASSERT_EQ(FormatterClassAvailable(id), Built(expect));
                            // The factory returns a raw pointer that the caller owns; the
                            // unique_ptr frees it on every path, including an early return from a
                            // failed ASSERT.
                            std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, layout, div, ten, family));
                            // Two reasons for null: the class is not built, or it is but cannot
                            // work at this divisor. Layout 1024, family 4, no 10-bit lines,
                            // divisor 2 still selects a V210 name and reports it as available, yet
                            // creation must refuse.
                            if (!Built(expect) || (FullSizeOnly(expect) && div != 1)) {
                                ASSERT_EQ(f, nullptr);
                            } else {
                                // This must be an ASSERT: the checks that follow dereference the
                                // pointer.
                                ASSERT_NE(f, nullptr);
                                EXPECT_TRUE(IsExactly(expect, f.get()));
                                // Creation only constructs. ready stays 0 until the caller runs
                                // Initialize, and the other two fields still hold their
                                // constructor defaults.
                                EXPECT_EQ(f->ready, 0u);
                                EXPECT_EQ(f->frameMacroblocks, 1u);
                                EXPECT_EQ(f->planarSampleCode, 2u);
                                ++created;
                            }
                            ++keys;
                        }
    // The factors are the sizes of the lists above, 6720 keys in all. Adding a value to a list
    // means changing its factor here, which guards against a key list shrinking unnoticed.
    EXPECT_EQ(keys, 2 * 2 * 14 * 8 * 5 * 3);
#if defined(HAVE_YUV8_OUTPUT)
    // Guards against a run in which every key expects null and the identity checks are never
    // reached.
    EXPECT_GT(created, 0);
#endif
}

TEST(FormatterFactoryTest, InputKeyMatrix) {
    int created = 0;
    // Four loops are enough, since input selection takes neither a divisor nor a 10-bit flag: 2 x
    // 2 x 14 x 8 = 448 keys.
    for (uint32_t portable : {0u, 1u})
        for (uint32_t rgb : {0u, 1u})
            for (uint32_t layout : kLayouts)
                for (uint32_t family : kFamilies) {
                    SCOPED_TRACE(::testing::Message() << "portable " << portable << " rgb " << rgb << " layout " << layout
                                                      << " family " << family);
                    const FormatterOptions options(portable, rgb);
                    const std::string expect = ExpectedInput(portable, rgb, layout, family);
                    const FormatterClassId id = SelectInputFormatterClass(options, layout, family);
                    ASSERT_EQ(std::string(FormatterClassName(id)), expect);
                    std::unique_ptr<CDCTInputFormatter> f(CreateInputFormatter(&options, layout, family));
                    // There is no full-size exception on this side; a built input class must be
                    // created for every key that names it.
                    if (!Built(expect)) {
                        ASSERT_EQ(f, nullptr);
                    } else {
                        ASSERT_NE(f, nullptr);
                        EXPECT_TRUE(IsExactly(expect, f.get()));
                        EXPECT_EQ(f->ready, 0u);
                        ++created;
                    }
                }
    // The expected number is put together independently of Built, one term per header switch. With
    // all switches on it is 4 + 8 + 8 + 4 + 8 + 4 + 4 = 40, so a class wrongly left out of Built
    // would show here too.
    int expected = 0;
#if defined(HAVE_YUV8_INPUT)
    expected += 2 * 2;  // (portable, SIMD) x (family 4, 8), layout 1
#endif
#if defined(HAVE_RGB_INPUT)
    expected += 2 * 4;  // (portable, SIMD) x layouts 1, 4, 8, 16, family 2
#endif
#if defined(HAVE_RGB_DOMAIN_INPUT)
    // Counts only keys with RGB mode on, while the term before it counts only keys with it off, so
    // the two never cover the same key.
    expected += 2 * 4;  // (portable, SIMD) x layouts 1, 4, 8, 16, family 2, dctRgbMode
#endif
#if defined(HAVE_V210)
    expected += 2 * 2;  // (portable, SIMD) x layout 1024, families 4 and 8
#endif
#if defined(HAVE_YUV16)
    expected += 2 * 2 * 2;  // (portable, SIMD) x layouts 4, 8 x families 4, 8
#endif
#if defined(HAVE_YUV_FLOAT)
    expected += 2 * 2;  // (portable, SIMD) x families 4, 8, layout 32
#endif
#if defined(HAVE_YUV_2_8)
    expected += 2 * 2;  // (portable, SIMD) x families 4, 8, layout 64
#endif
    EXPECT_EQ(created, expected);
}

TEST(FormatterFactoryTest, NamedCases) {
    // The arguments are the portable flag, then the RGB mode flag. Giving both avoids the CPU
    // probe of the default constructor, so the results do not depend on the machine.
    const FormatterOptions simd(0, 0), portable(1, 0), rgbDomain(0, 1);
    // The name is wrapped in std::string so that EXPECT_EQ compares text; two const char pointers
    // would be compared by address. Only selection is called, so these cases hold whether or not
    // the class is built.
    auto out = [](const FormatterOptions& o, uint32_t layout, uint32_t div, uint32_t ten, uint32_t family) {
        return std::string(FormatterClassName(SelectOutputFormatterClass(o, layout, div, ten, family)));
    };
    auto in = [](const FormatterOptions& o, uint32_t layout, uint32_t family) {
        return std::string(FormatterClassName(SelectInputFormatterClass(o, layout, family)));
    };
    // Layout 16 is RGB only; 32, 64 and 1024 are YCbCr only.
    EXPECT_EQ(out(simd, 16, 1, 0, 4), "");
    EXPECT_EQ(in(simd, 16, 4), "");
    for (uint32_t layout : {32u, 64u, 1024u}) {
        EXPECT_EQ(out(simd, layout, 1, 0, 2), "");
        EXPECT_EQ(in(simd, layout, 2), "");
    }
    // Family 3: nothing, except the RGB-domain YCbCr output class.
    EXPECT_EQ(out(simd, 1, 1, 0, 3), "");
    // Same layout and family as the line before; only the RGB mode flag turns no class into a
    // class.
    EXPECT_EQ(out(rgbDomain, 1, 1, 0, 3), "COptDCTRGBOutputFormatter_YUV_UCHAR");
    // 10-bit lines at half size: layout 1 the plain class, layout 2 the 10BitIn one, RGB null;
    // at full size layout 1 is 10BitIn and layout 2 null.
    EXPECT_EQ(out(simd, 1, 2, 1, 4), "COptDCTOutputFormatter_YUV_UCHAR");
    // The same key as before except for layout 2, which at reduced size is the way to ask for the
    // 10BitIn class.
    EXPECT_EQ(out(simd, 2, 2, 1, 4), "COptDCTOutputFormatter_YUV_UCHAR_10BitIn");
    EXPECT_EQ(out(simd, 1, 2, 1, 2), "");
    // At full size layout 1 itself means the 10BitIn class, so a caller that changes the divisor
    // must also reconsider the layout.
    EXPECT_EQ(out(simd, 1, 1, 1, 8), "COptDCTOutputFormatter_YUV_UCHAR_10BitIn");
    EXPECT_EQ(out(simd, 2, 1, 1, 8), "");
    // V210.
    EXPECT_EQ(out(portable, 1024, 1, 0, 4), "CBaseDCTOutputFormatterYUV_V210");
    EXPECT_EQ(out(simd, 1024, 1, 0, 8), "COptDCTOutputFormatterYUV_V210");
    EXPECT_EQ(in(simd, 1024, 4), "COptDCTInputFormatter_YUV_V210");
    // The classes the engine's options build.
    EXPECT_EQ(out(simd, 1, 4, 0, 8), "COptDCTOutputFormatter_YUV_UCHAR");
    EXPECT_EQ(out(simd, 8, 1, 0, 2), "OptOutputFormatter_RGB_USHORT_2_14");
    EXPECT_EQ(in(simd, 16, 2), "COptDCTInputFormatter_RGB_SHORT");
}

TEST(FormatterFactoryTest, NullOptionsAndOptionDefaults) {
    // Apart from the options, both keys are ordinary ones with a class in the tables. The null
    // answer therefore comes from the missing options and not from an unknown key.
    EXPECT_EQ(CreateOutputFormatter(nullptr, 1, 1, 0, 4), nullptr);
    EXPECT_EQ(CreateInputFormatter(nullptr, 1, 4), nullptr);
    FormatterOptions probed;  // runs the CPU probe: SSE2 machines get the SIMD classes
    EXPECT_EQ(probed.firstField, 1u);
    // This value comes from the probe and not from a fixed default, so the check needs a machine
    // with SSE2, which every x86-64 CPU has.
    EXPECT_EQ(probed.usePortableCode, 0u);
    EXPECT_EQ(probed.dctRgbMode, 0u);
    // Each setter answers 0 and overrides one flag after the probe, so portable code can be forced
    // even where SIMD is available.
    EXPECT_EQ(probed.SetUsePortableCode(1), 0);
    EXPECT_EQ(probed.usePortableCode, 1u);
    EXPECT_EQ(probed.SetDctRgbMode(1), 0);
    EXPECT_EQ(probed.dctRgbMode, 1u);
}

TEST(FormatterFactoryTest, ClassNamesAreCompleteAndDistinct) {
    std::map<std::string, int> seen;
    // Starts after kNone and stops before kCount. The cast from int relies on the ids running
    // without gaps, so a new id belongs before kCount.
    for (int i = 1; i < static_cast<int>(FormatterClassId::kCount); ++i) {
        const std::string name = FormatterClassName(static_cast<FormatterClassId>(i));
        EXPECT_FALSE(name.empty()) << i;
        // Two ids sharing a name would make the matrices blind to a mix-up between them, since
        // those compare selected classes by name.
        EXPECT_EQ(seen.count(name), 0u) << name;
        seen[name] = i;
    }
    EXPECT_STREQ(FormatterClassName(FormatterClassId::kNone), "");
    // kCount is one past the last real id, so the name function has to handle it without reading
    // beyond its names.
    EXPECT_STREQ(FormatterClassName(FormatterClassId::kCount), "");
}

}  // namespace
