// Formatter options and the two formatter factories.
//
// Selection (which class a key names) and construction (whether that class is built into
// this program) are separate: the selection follows the factories' full test order for
// every family; construction builds the selected class (null for a SIMD V210 class asked
// for a reduced size, or when memory runs out).
#include "formatters/formatter_factory.h"

#include <new>

#include "dv/segment/cpu_dispatch.h"

// ======================= 8-bit YCbCr formatter registrations ============================
// The 8-bit YCbCr classes live in formatters/yuv8_output.h and formatters/yuv8_input.h.
// Each class is default-constructible.
#include "formatters/yuv8_output.h"
#include "formatters/yuv8_input.h"

// 8-bit YCbCr output from 10-bit lines and from RGB-domain blocks.
#include "formatters/yuv8_output_10bit.h"
#include "formatters/yuv8_output_dctrgb.h"

// V210 (layout 1024) classes.
#include "formatters/yuv10/v210_output.h"
#include "formatters/yuv10/v210_input.h"

// 8-bit RGB output.
#include "formatters/rgb8/rgb8_output.h"

// RGB input formatters producing YCbCr blocks (formatters/rgbin/).
#include "formatters/rgbin/rgb_input.h"

// RGB input formatters keeping R, G and B (formatters/rgbin/).
#include "formatters/rgbin/rgb_domain_input.h"

// 16-bit YCbCr (10 bits in 16, 2.14) output and input classes.
#include "formatters/yuv16/yuv16_output.h"
#include "formatters/yuv16/yuv16_input.h"

// RGB-domain output of the RGB layouts (blocks carrying R, G, B; dctRgbMode only).
#include "formatters/rgb16/rgb16_dctrgb_output.h"
#include "formatters/rgb10/rgb10_dctrgb_output.h"
#include "formatters/rgb8/rgb8_dctrgb_output.h"
#include "formatters/rgb214/rgb214_dctrgb_output.h"

// 16-bit and 10-in-16 RGB output.
#include "formatters/rgb16/rgb16_output.h"
#include "formatters/rgb10/rgb10_output.h"

// 2.14 RGB output.
#include "formatters/rgb214/rgb214_output.h"

// RGB output from 10-bit lines.
#include "formatters/rgb10/rgb10_output_10bit.h"
#include "formatters/rgb16/rgb16_output_10bit.h"
#include "formatters/rgb8/rgb8_output_10bit.h"

// Float YCbCr (layout 32) and 8+2 plane (layout 64) classes.
#include "formatters/yuv16/yuv16_float.h"
#include "formatters/yuv10/yuv10_2_8.h"

// YCbCr output classes beyond 8 bits fed with 10-bit lines (16-bit, float, 8+2, V210).
#include "formatters/yuv10/yuv10_output_10bit.h"
#include "formatters/yuv16/yuv16_output_10bit.h"
// RGB-domain output of the YCbCr layouts beyond 8 bits (dctRgbMode only).
#include "formatters/yuv10/yuv10_dctrgb_output.h"
#include "formatters/yuv16/yuv16_dctrgb_output.h"

namespace {

using Id = FormatterClassId;

// Constructors and availability of the RGB-domain output classes of the 16-bit, float, 8+2
// and V210 YCbCr layouts.

CDCTOutputFormatter* ConstructYuvDctRgbOutput(Id id) {
    // The switch makes at most one object. A null result has two causes that look alike to the
    // caller: the id belongs to another family, or the allocation failed. The nothrow form of new
    // turns a failed allocation into null instead of a std::bad_alloc, which lets ConstructOutput
    // hand it on as a plain null. An exception thrown by a constructor itself would still get
    // through.
    switch (id) {
    case Id::CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6:
        return new (std::nothrow) CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6();
    case Id::COptDCTRGBOutputFormatter_YUV_USHORT_10_6:
        return new (std::nothrow) COptDCTRGBOutputFormatter_YUV_USHORT_10_6();
    // The two 2.14 classes are a pair although one name says SHORT and the other USHORT:
    // YuvOutputRgbDomain picks between them for kLayoutUShort2_14.
    case Id::CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14:
        return new (std::nothrow) CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14();
    case Id::COptDCTRGBOutputFormatter_YUV_USHORT_2_14:
        return new (std::nothrow) COptDCTRGBOutputFormatter_YUV_USHORT_2_14();
    case Id::CBaseDCTRGBOutputFormatter_YUV_FLOAT: return new (std::nothrow) CBaseDCTRGBOutputFormatter_YUV_FLOAT();
    case Id::COptDCTRGBOutputFormatter_YUV_FLOAT: return new (std::nothrow) COptDCTRGBOutputFormatter_YUV_FLOAT();
    case Id::CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8:
        return new (std::nothrow) CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8();
    case Id::COptDCTRGBOutputFormatter_YUV_10Bit_2_8:
        return new (std::nothrow) COptDCTRGBOutputFormatter_YUV_10Bit_2_8();
    case Id::CBaseDCTRGBOutputFormatter_YUV_V210: return new (std::nothrow) CBaseDCTRGBOutputFormatter_YUV_V210();
    case Id::COptDCTRGBOutputFormatter_YUV_V210: return new (std::nothrow) COptDCTRGBOutputFormatter_YUV_V210();
    // Null for a foreign id is what keeps the chain in ConstructOutput moving on to the next
    // family, so this must stay a quiet result and not an assertion.
    default: return nullptr;
    }
}

// Answers from a list kept by hand and builds nothing. The list has to hold the same ids as the
// switch in ConstructYuvDctRgbOutput: an id added only there could be constructed while
// FormatterClassAvailable still reports false, and an id added only here would be reported as
// present while construction gives null. The same pairing holds for the other Construct and
// Available functions below.
bool YuvDctRgbOutputAvailable(Id id) {
    switch (id) {
    case Id::CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6:
    case Id::COptDCTRGBOutputFormatter_YUV_USHORT_10_6:
    case Id::CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14:
    case Id::COptDCTRGBOutputFormatter_YUV_USHORT_2_14:
    case Id::CBaseDCTRGBOutputFormatter_YUV_FLOAT:
    case Id::COptDCTRGBOutputFormatter_YUV_FLOAT:
    case Id::CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8:
    case Id::COptDCTRGBOutputFormatter_YUV_10Bit_2_8:
    case Id::CBaseDCTRGBOutputFormatter_YUV_V210:
    case Id::COptDCTRGBOutputFormatter_YUV_V210:
        return true;
    default: return false;
    }
}

// These two ids are reached by two routes in SelectOutputFormatterClass: with tenBitIn zero at any
// divisor, and with tenBitIn set when the layout is kLayout8Bit and the divisor is not 1. The
// object comes back as a raw owning pointer, and nothing in the factory keeps a copy of it.
CDCTOutputFormatter* ConstructYuv8Output(Id id) {
    switch (id) {
    case Id::CBaseDCTOutputFormatter_YUV_UCHAR: return new (std::nothrow) CBaseDCTOutputFormatter_YUV_UCHAR();
    case Id::COptDCTOutputFormatter_YUV_UCHAR: return new (std::nothrow) COptDCTOutputFormatter_YUV_UCHAR();
    default: return nullptr;
    }
}

// Returns a different base class than the output constructors, which is why input ids have their
// own chain in ConstructInput. An output id passed here simply falls to the default and gives
// null.
CDCTInputFormatter* ConstructYuv8Input(Id id) {
    switch (id) {
    case Id::CBaseDCTInputFormatter_YUV_UCHAR: return new (std::nothrow) CBaseDCTInputFormatter_YUV_UCHAR();
    case Id::COptDCTInputFormatter_YUV_UCHAR: return new (std::nothrow) COptDCTInputFormatter_YUV_UCHAR();
    default: return nullptr;
    }
}

// Covers both directions in one test, since input and output classes share one id enumeration. A
// true result therefore says that a class exists, not whether CreateInputFormatter or
// CreateOutputFormatter is the way to get it.
bool Yuv8Available(Id id) {
    switch (id) {
    case Id::CBaseDCTOutputFormatter_YUV_UCHAR:
    case Id::COptDCTOutputFormatter_YUV_UCHAR:
        return true;
    case Id::CBaseDCTInputFormatter_YUV_UCHAR:
    case Id::COptDCTInputFormatter_YUV_UCHAR:
        return true;
    default:
        return false;
    }
}
// ===================== end of 8-bit YCbCr formatter registrations =======================

// Constructors and availability of the 8-bit YCbCr output classes fed with 10-bit lines
// or RGB-domain blocks.

CDCTOutputFormatter* ConstructYuv8LineOutput(Id id) {
    // Gathers the 8-bit YCbCr classes that YuvOutput10BitIn and YuvOutputRgbDomain name for
    // kLayout8Bit. The plain 8-bit pair is left to ConstructYuv8Output, so no id is handled twice.
    switch (id) {
    case Id::CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn:
        return new (std::nothrow) CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn();
    case Id::COptDCTOutputFormatter_YUV_UCHAR_10BitIn:
        return new (std::nothrow) COptDCTOutputFormatter_YUV_UCHAR_10BitIn();
    case Id::CBaseDCTRGBOutputFormatter_YUV_UCHAR: return new (std::nothrow) CBaseDCTRGBOutputFormatter_YUV_UCHAR();
    case Id::COptDCTRGBOutputFormatter_YUV_UCHAR: return new (std::nothrow) COptDCTRGBOutputFormatter_YUV_UCHAR();
    default: return nullptr;
    }
}

// Must list the same four ids as ConstructYuv8LineOutput. The two groups of cases give the same
// answer and are split only by kind of source: 10-bit lines first, RGB-domain blocks second.
bool Yuv8LineOutputAvailable(Id id) {
    switch (id) {
    case Id::CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn:
    case Id::COptDCTOutputFormatter_YUV_UCHAR_10BitIn:
        return true;
    case Id::CBaseDCTRGBOutputFormatter_YUV_UCHAR:
    case Id::COptDCTRGBOutputFormatter_YUV_UCHAR:
        return true;
    default: return false;
    }
}

// V210: the portable and SIMD classes. Their writers place whole 16-pixel segments, so the
// plain output classes are built for full size only.

CDCTOutputFormatter* ConstructV210Output(Id id) {
    // The divisor is not known at this point, so a plain V210 class would be built for a reduced
    // size as well. CreateOutputFormatter has to ask V210RefusesResolution first; a new caller of
    // ConstructOutput would need the same check.
    if (id == Id::CBaseDCTOutputFormatterYUV_V210) return new (std::nothrow) CBaseDCTOutputFormatterYUV_V210();
    if (id == Id::COptDCTOutputFormatterYUV_V210) return new (std::nothrow) COptDCTOutputFormatterYUV_V210();
    return nullptr;
}

// Input has no divisor parameter anywhere in the factory, so unlike the V210 output pair these two
// classes need no size check before they are built.
CDCTInputFormatter* ConstructV210Input(Id id) {
    if (id == Id::CBaseInputFormatterYUV_V210) return new (std::nothrow) CBaseInputFormatterYUV_V210();
    if (id == Id::COptDCTInputFormatter_YUV_V210) return new (std::nothrow) COptDCTInputFormatter_YUV_V210();
    return nullptr;
}

// Knows only the id, not the divisor. It stays true for the plain output pair even when
// CreateOutputFormatter would return null for a reduced size, so availability alone does not
// promise an object.
bool V210Available(Id id) {
    return id == Id::CBaseDCTOutputFormatterYUV_V210 || id == Id::COptDCTOutputFormatterYUV_V210 ||
           id == Id::CBaseInputFormatterYUV_V210 || id == Id::COptDCTInputFormatter_YUV_V210;
}

// Refuses both the portable and the SIMD plain output class for any divisor other than 1, and that
// includes 0. The V210 classes for 10-bit lines and for RGB-domain blocks are not named here: the
// first are never selected at a reduced size, while the second are built whatever the divisor is.
// Example: V210, YUV709, tenBitIn 0, divisor 2 selects a plain V210 class, this returns true, and
// the caller gets null.
bool V210RefusesResolution(Id id, uint32_t resolutionDivisor) {
    return (id == Id::CBaseDCTOutputFormatterYUV_V210 || id == Id::COptDCTOutputFormatterYUV_V210) &&
           resolutionDivisor != 1;
}

// Constructors and availability of the 8-bit RGB output classes.

CDCTOutputFormatter* ConstructRgb8Output(Id id) {
    // Holds just the plain pair for 8-bit RGB. Its 10-bit-line relatives are in
    // ConstructRgbTenBitOutput and its RGB-domain relatives in ConstructRgbDomainOutput, so a
    // change to 8-bit RGB output may touch three switches.
    switch (id) {
    case Id::CBaseDCTOutputFormatter_RGB_UCHAR: return new (std::nothrow) CBaseDCTOutputFormatter_RGB_UCHAR();
    case Id::COptDCTOutputFormatter_RGB_UCHAR: return new (std::nothrow) COptDCTOutputFormatter_RGB_UCHAR();
    default: return nullptr;
    }
}

// Constructors and availability of the 16-bit YCbCr classes (10 bits in 16, 2.14).

CDCTOutputFormatter* ConstructYuv16Output(Id id) {
    // Serves two layouts of YuvOutput, kLayoutUShort10_6 and kLayoutUShort2_14. The matching input
    // classes are built by ConstructYuv16Input, yet both directions share the one test
    // Yuv16Available.
    switch (id) {
    case Id::CBaseDCTOutputFormatterYUV_USHORT_10_6: return new (std::nothrow) CBaseDCTOutputFormatterYUV_USHORT_10_6();
    case Id::COptDCTOutputFormatterYUV_USHORT_10_6: return new (std::nothrow) COptDCTOutputFormatterYUV_USHORT_10_6();
    case Id::CBaseDCTOutputFormatterYUV_USHORT_2_14: return new (std::nothrow) CBaseDCTOutputFormatterYUV_USHORT_2_14();
    case Id::COptDCTOutputFormatterYUV_USHORT_2_14: return new (std::nothrow) COptDCTOutputFormatterYUV_USHORT_2_14();
    default: return nullptr;
    }
}

// RGB input classes (portable and SSE2, the four RGB layouts).
CDCTInputFormatter* ConstructRgbInput(Id id) {
    // Ids arrive here from RgbInput, that is, when dctRgbMode is zero and the family is RGB. With
    // dctRgbMode set, the same layout leads to ConstructRgbDomainInput instead, so the two
    // switches must not share an id.
    switch (id) {
    case Id::CBaseDCTInputFormatter_RGB_UCHAR: return new (std::nothrow) CBaseDCTInputFormatter_RGB_UCHAR();
    case Id::CBaseDCTInputFormatter_RGB_SHORT: return new (std::nothrow) CBaseDCTInputFormatter_RGB_SHORT();
    case Id::CBaseDCTInputFormatter_RGB_USHORT_2_14: return new (std::nothrow) CBaseDCTInputFormatter_RGB_USHORT_2_14();
    case Id::CBaseDCTInputFormatter_RGB_USHORT_10_6: return new (std::nothrow) CBaseDCTInputFormatter_RGB_USHORT_10_6();
    case Id::COptDCTInputFormatter_RGB_UCHAR: return new (std::nothrow) COptDCTInputFormatter_RGB_UCHAR();
    case Id::COptDCTInputFormatter_RGB_SHORT: return new (std::nothrow) COptDCTInputFormatter_RGB_SHORT();
    case Id::COptDCTInputFormatter_RGB_USHORT_2_14: return new (std::nothrow) COptDCTInputFormatter_RGB_USHORT_2_14();
    case Id::COptDCTInputFormatter_RGB_USHORT_10_6: return new (std::nothrow) COptDCTInputFormatter_RGB_USHORT_10_6();
    default: return nullptr;
    }
}

// RGB-domain input classes (portable and SSE2, the four RGB layouts).
CDCTInputFormatter* ConstructRgbDomainInput(Id id) {
    // Reached only through RgbInputRgbDomain. The class names differ from those in
    // ConstructRgbInput just by DCTRGB in place of DCT, so a slip between the two still compiles
    // and would give blocks of the wrong colour domain.
    switch (id) {
    case Id::CBaseDCTRGBInputFormatter_RGB_UCHAR: return new (std::nothrow) CBaseDCTRGBInputFormatter_RGB_UCHAR();
    case Id::CBaseDCTRGBInputFormatter_RGB_SHORT: return new (std::nothrow) CBaseDCTRGBInputFormatter_RGB_SHORT();
    case Id::CBaseDCTRGBInputFormatter_RGB_USHORT_2_14:
        return new (std::nothrow) CBaseDCTRGBInputFormatter_RGB_USHORT_2_14();
    case Id::CBaseDCTRGBInputFormatter_RGB_USHORT_10_6:
        return new (std::nothrow) CBaseDCTRGBInputFormatter_RGB_USHORT_10_6();
    case Id::COptDCTRGBInputFormatter_RGB_UCHAR: return new (std::nothrow) COptDCTRGBInputFormatter_RGB_UCHAR();
    // The capital P in COPt belongs to the class name. The enumerator, the class and the entry in
    // kClassNames all carry it, and they have to change together.
    case Id::COPtDCTRGBInputFormatter_RGB_SHORT: return new (std::nothrow) COPtDCTRGBInputFormatter_RGB_SHORT();
    case Id::COptDCTRGBInputFormatter_RGB_USHORT_2_14:
        return new (std::nothrow) COptDCTRGBInputFormatter_RGB_USHORT_2_14();
    case Id::COptDCTRGBInputFormatter_RGB_USHORT_10_6:
        return new (std::nothrow) COptDCTRGBInputFormatter_RGB_USHORT_10_6();
    default: return nullptr;
    }
}

// Lists the same eight ids as ConstructRgbDomainInput, four layouts in two forms each. It takes no
// account of dctRgbMode: the classes count as available even if the current options would never
// select them.
bool RgbDomainInputAvailable(Id id) {
    switch (id) {
    case Id::CBaseDCTRGBInputFormatter_RGB_UCHAR:
    case Id::CBaseDCTRGBInputFormatter_RGB_SHORT:
    case Id::CBaseDCTRGBInputFormatter_RGB_USHORT_2_14:
    case Id::CBaseDCTRGBInputFormatter_RGB_USHORT_10_6:
    case Id::COptDCTRGBInputFormatter_RGB_UCHAR:
    case Id::COPtDCTRGBInputFormatter_RGB_SHORT:
    case Id::COptDCTRGBInputFormatter_RGB_USHORT_2_14:
    case Id::COptDCTRGBInputFormatter_RGB_USHORT_10_6:
        return true;
    default: return false;
    }
}

// The names in this group do not follow one pattern: the 2.14 pair lacks DCT, and its portable
// class is spelled Short while the SIMD one says USHORT. YuvInput is the place that binds them
// together as one layout.
CDCTInputFormatter* ConstructYuv16Input(Id id) {
    switch (id) {
    case Id::CBaseDCTInputFormatter_YUV_USHORT_10_6: return new (std::nothrow) CBaseDCTInputFormatter_YUV_USHORT_10_6();
    case Id::COptDCTInputFormatter_YUV_USHORT_10_6: return new (std::nothrow) COptDCTInputFormatter_YUV_USHORT_10_6();
    case Id::CBaseInputFormatterYUV_Short_2_14: return new (std::nothrow) CBaseInputFormatterYUV_Short_2_14();
    case Id::COptInputFormatter_YUV_USHORT_2_14: return new (std::nothrow) COptInputFormatter_YUV_USHORT_2_14();
    default: return nullptr;
    }
}

// Tests the plain 8-bit RGB pair only. The 10-bit-line and RGB-domain classes for this layout are
// answered by RgbTenBitOutputAvailable and RgbDomainOutputAvailable.
bool Rgb8OutputAvailable(Id id) {
    switch (id) {
    case Id::CBaseDCTOutputFormatter_RGB_UCHAR:
    case Id::COptDCTOutputFormatter_RGB_UCHAR:
        return true;
    default: return false;
    }
}

// The order of cases groups the portable classes before the SIMD ones, unlike the pairs used
// elsewhere. It has no effect on the result; what matters is that the set equals the one in
// ConstructRgbInput.
bool RgbInputAvailable(Id id) {
    switch (id) {
    case Id::CBaseDCTInputFormatter_RGB_UCHAR:
    case Id::CBaseDCTInputFormatter_RGB_SHORT:
    case Id::CBaseDCTInputFormatter_RGB_USHORT_2_14:
    case Id::CBaseDCTInputFormatter_RGB_USHORT_10_6:
    case Id::COptDCTInputFormatter_RGB_UCHAR:
    case Id::COptDCTInputFormatter_RGB_SHORT:
    case Id::COptDCTInputFormatter_RGB_USHORT_2_14:
    case Id::COptDCTInputFormatter_RGB_USHORT_10_6:
        return true;
    default: return false;
    }
}

// Has to match two switches at once: the first four ids are those of ConstructYuv16Output and the
// last four those of ConstructYuv16Input. A class added to either one needs its case here too.
bool Yuv16Available(Id id) {
    switch (id) {
    case Id::CBaseDCTOutputFormatterYUV_USHORT_10_6:
    case Id::COptDCTOutputFormatterYUV_USHORT_10_6:
    case Id::CBaseDCTOutputFormatterYUV_USHORT_2_14:
    case Id::COptDCTOutputFormatterYUV_USHORT_2_14:
        return true;
    case Id::CBaseDCTInputFormatter_YUV_USHORT_10_6:
    case Id::COptDCTInputFormatter_YUV_USHORT_10_6:
    case Id::CBaseInputFormatterYUV_Short_2_14:
    case Id::COptInputFormatter_YUV_USHORT_2_14:
        return true;
    default: return false;
    }
}

// RGB-domain classes of the RGB layouts: 16-bit, 10-in-16 and 2.14 (both forms), 8-bit
// (SIMD).
CDCTOutputFormatter* ConstructRgbDomainOutput(Id id) {
    // Selected by RgbOutputRgbDomain when dctRgbMode is set and the family is RGB. In that mode
    // neither tenBitIn nor the divisor is looked at, so there is a single pair for each layout and
    // no 10BitIn variant.
    switch (id) {
    case Id::CBaseDCTRGBOutputFormatter_RGB_SHORT: return new (std::nothrow) CBaseDCTRGBOutputFormatter_RGB_SHORT();
    case Id::COptDCTRGBOutputFormatter_RGB_SHORT: return new (std::nothrow) COptDCTRGBOutputFormatter_RGB_SHORT();
    case Id::CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6:
        return new (std::nothrow) CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6();
    case Id::COptDCTRGBOutputFormatter_RGB_USHORT_10_6:
        return new (std::nothrow) COptDCTRGBOutputFormatter_RGB_USHORT_10_6();
    case Id::CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14:
        return new (std::nothrow) CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14();
    case Id::COptDCTRGBOutputFormatter_RGB_USHORT_2_14:
        return new (std::nothrow) COptDCTRGBOutputFormatter_RGB_USHORT_2_14();
    case Id::CBaseDCTRGBOutputFormatter_RGB_UCHAR: return new (std::nothrow) CBaseDCTRGBOutputFormatter_RGB_UCHAR();
    case Id::COptDCTRGBOutputFormatter_RGB_UCHAR: return new (std::nothrow) COptDCTRGBOutputFormatter_RGB_UCHAR();
    default: return nullptr;
    }
}

// Constructors and availability of the float YCbCr and 8+2 plane classes.

CDCTOutputFormatter* ConstructFloatAnd28Output(Id id) {
    // Two layouts share this switch, kLayoutFloat and kLayout10Bit_2_8. Neither has a case in the
    // RGB tables, so these ids are reached only through the YCbCr selection.
    switch (id) {
    case Id::CBaseDCTOutputFormatterYUV_FLOAT: return new (std::nothrow) CBaseDCTOutputFormatterYUV_FLOAT();
    case Id::COptDCTOutputFormatter_YUV_FLOAT: return new (std::nothrow) COptDCTOutputFormatter_YUV_FLOAT();
    case Id::CBaseOutputFormatter_YUV_10Bit_2_8: return new (std::nothrow) CBaseOutputFormatter_YUV_10Bit_2_8();
    case Id::COptOutputFormatter_YUV_10Bit_2_8: return new (std::nothrow) COptOutputFormatter_YUV_10Bit_2_8();
    default: return nullptr;
    }
}

// Constructors and availability of the 16-bit and 10-in-16 RGB output classes.

CDCTOutputFormatter* ConstructRgb16Output(Id id) {
    // Covers kLayoutRGBShort and kLayoutUShort10_6 of the RgbOutput table. The third layout beyond
    // 8 bits, kLayoutUShort2_14, is handled by ConstructRgb214Output.
    switch (id) {
    case Id::CBaseDCTOutputFormatter_RGB_SHORT: return new (std::nothrow) CBaseDCTOutputFormatter_RGB_SHORT();
    case Id::COptDCTOutputFormatter_RGB_SHORT: return new (std::nothrow) COptDCTOutputFormatter_RGB_SHORT();
    case Id::CBaseDCTOutputFormatter_RGB_USHORT_10_6:
        return new (std::nothrow) CBaseDCTOutputFormatter_RGB_USHORT_10_6();
    case Id::COptDCTOutputFormatter_RGB_USHORT_10_6: return new (std::nothrow) COptDCTOutputFormatter_RGB_USHORT_10_6();
    default: return nullptr;
    }
}

// The portable 8+2 input class is named 10_2_8 and its SIMD partner 10Bit_2_8. YuvInput treats
// them as the two forms of kLayout10Bit_2_8, so the difference in spelling carries no difference
// in layout.
CDCTInputFormatter* ConstructFloatAnd28Input(Id id) {
    switch (id) {
    case Id::CBaseDCTInputFormatter_YUV_FLOAT: return new (std::nothrow) CBaseDCTInputFormatter_YUV_FLOAT();
    case Id::COptDCTInputFormatter_YUV_FLOAT: return new (std::nothrow) COptDCTInputFormatter_YUV_FLOAT();
    case Id::CBaseInputFormatterYUV_10_2_8: return new (std::nothrow) CBaseInputFormatterYUV_10_2_8();
    case Id::COptInputFormatter_YUV_10Bit_2_8: return new (std::nothrow) COptInputFormatter_YUV_10Bit_2_8();
    default: return nullptr;
    }
}

// Mirrors ConstructRgbDomainOutput. The similar name RgbDomainInputAvailable covers the opposite
// direction and shares no id with this list.
bool RgbDomainOutputAvailable(Id id) {
    switch (id) {
    case Id::CBaseDCTRGBOutputFormatter_RGB_SHORT:
    case Id::COptDCTRGBOutputFormatter_RGB_SHORT:
    case Id::CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6:
    case Id::COptDCTRGBOutputFormatter_RGB_USHORT_10_6:
    case Id::CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14:
    case Id::COptDCTRGBOutputFormatter_RGB_USHORT_2_14:
    case Id::CBaseDCTRGBOutputFormatter_RGB_UCHAR:
    case Id::COptDCTRGBOutputFormatter_RGB_UCHAR:
        return true;
    default: return false;
    }
}

// Mirrors ConstructRgb16Output, so the 10BitIn versions of these layouts give false here and get
// their true from RgbTenBitOutputAvailable.
bool Rgb16OutputAvailable(Id id) {
    switch (id) {
    case Id::CBaseDCTOutputFormatter_RGB_SHORT:
    case Id::COptDCTOutputFormatter_RGB_SHORT:
    case Id::CBaseDCTOutputFormatter_RGB_USHORT_10_6:
    case Id::COptDCTOutputFormatter_RGB_USHORT_10_6:
        return true;
    default: return false;
    }
}

// Constructors and availability of the 2.14 RGB output classes (its RGB-domain pair is with
// the other RGB-domain classes).

CDCTOutputFormatter* ConstructRgb214Output(Id id) {
    // Unlike the other RGB layouts, 2.14 keeps its plain and its 10-bit-line classes in the same
    // switch. This is why ConstructRgbTenBitOutput has no 2.14 case; adding one there would handle
    // the same id twice. The names also lack the CBaseDCT and COptDCT prefixes.
    switch (id) {
    case Id::BaseOutputFormatter_RGB_USHORT_2_14: return new (std::nothrow) BaseOutputFormatter_RGB_USHORT_2_14();
    case Id::OptOutputFormatter_RGB_USHORT_2_14: return new (std::nothrow) OptOutputFormatter_RGB_USHORT_2_14();
    case Id::BaseOutputFormatter_RGB_USHORT_2_14_10BitIn:
        return new (std::nothrow) BaseOutputFormatter_RGB_USHORT_2_14_10BitIn();
    case Id::OptOutputFormatter_RGB_USHORT_2_14_10BitIn:
        return new (std::nothrow) OptOutputFormatter_RGB_USHORT_2_14_10BitIn();
    default: return nullptr;
    }
}

// RGB output classes fed with 10-bit lines.
CDCTOutputFormatter* ConstructRgbTenBitOutput(Id id) {
    // Ids come from RgbOutput10BitIn, which is consulted only for a divisor of 1. RGB output from
    // 10-bit lines at a reduced size is turned down during selection, so no object from this
    // switch is ever made by CreateOutputFormatter for such a request.
    switch (id) {
    case Id::CBaseDCTOutputFormatter_RGB_UCHAR_10BitIn:
        return new (std::nothrow) CBaseDCTOutputFormatter_RGB_UCHAR_10BitIn();
    case Id::COptDCTOutputFormatter_RGB_UCHAR_10BitIn:
        return new (std::nothrow) COptDCTOutputFormatter_RGB_UCHAR_10BitIn();
    case Id::CBaseDCTOutputFormatter_RGB_SHORT_10BitIn:
        return new (std::nothrow) CBaseDCTOutputFormatter_RGB_SHORT_10BitIn();
    case Id::COptDCTOutputFormatter_RGB_SHORT_10BitIn:
        return new (std::nothrow) COptDCTOutputFormatter_RGB_SHORT_10BitIn();
    case Id::CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn:
        return new (std::nothrow) CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn();
    case Id::COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn:
        return new (std::nothrow) COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn();
    default: return nullptr;
    }
}

// Includes the two 10BitIn classes because their constructor cases sit in ConstructRgb214Output.
// Moving those cases to another family means moving them here as well.
bool Rgb214OutputAvailable(Id id) {
    switch (id) {
    case Id::BaseOutputFormatter_RGB_USHORT_2_14:
    case Id::OptOutputFormatter_RGB_USHORT_2_14:
    case Id::BaseOutputFormatter_RGB_USHORT_2_14_10BitIn:
    case Id::OptOutputFormatter_RGB_USHORT_2_14_10BitIn:
        return true;
    default: return false;
    }
}

// Six ids for three layouts. The fourth RGB layout, 2.14, is answered by Rgb214OutputAvailable, so
// false here for a 2.14 10BitIn id is expected.
bool RgbTenBitOutputAvailable(Id id) {
    switch (id) {
    case Id::CBaseDCTOutputFormatter_RGB_UCHAR_10BitIn:
    case Id::COptDCTOutputFormatter_RGB_UCHAR_10BitIn:
    case Id::CBaseDCTOutputFormatter_RGB_SHORT_10BitIn:
    case Id::COptDCTOutputFormatter_RGB_SHORT_10BitIn:
    case Id::CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn:
    case Id::COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn:
        return true;
    default: return false;
    }
}

// Joins the ids of ConstructFloatAnd28Output and ConstructFloatAnd28Input. The cases are grouped
// by layout, float first and 8+2 second, and each group holds two output and two input classes.
bool FloatAnd28Available(Id id) {
    switch (id) {
    case Id::CBaseDCTOutputFormatterYUV_FLOAT:
    case Id::COptDCTOutputFormatter_YUV_FLOAT:
    case Id::CBaseDCTInputFormatter_YUV_FLOAT:
    case Id::COptDCTInputFormatter_YUV_FLOAT:
        return true;
    case Id::CBaseOutputFormatter_YUV_10Bit_2_8:
    case Id::COptOutputFormatter_YUV_10Bit_2_8:
    case Id::CBaseInputFormatterYUV_10_2_8:
    case Id::COptInputFormatter_YUV_10Bit_2_8:
        return true;
    default: return false;
    }
}

// Constructors and availability of the YCbCr `_10BitIn` classes beyond 8 bits.

CDCTOutputFormatter* ConstructYuvTenBitOutput(Id id) {
    // Covers the five layouts beyond 8 bits in YuvOutput10BitIn; the 8-bit pair is built by
    // ConstructYuv8LineOutput. The V210 pair is here and not in ConstructV210Output, and
    // V210RefusesResolution does not test for it. It needs no such test, because selection gives
    // these ids only for a divisor of 1.
    switch (id) {
    case Id::CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn:
        return new (std::nothrow) CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn();
    case Id::COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn:
        return new (std::nothrow) COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn();
    case Id::CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn:
        return new (std::nothrow) CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn();
    case Id::COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn:
        return new (std::nothrow) COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn();
    case Id::CBaseDCTOutputFormatterYUV_FLOAT_10BitIn:
        return new (std::nothrow) CBaseDCTOutputFormatterYUV_FLOAT_10BitIn();
    case Id::COptDCTOutputFormatter_YUV_FLOAT_10BitIn:
        return new (std::nothrow) COptDCTOutputFormatter_YUV_FLOAT_10BitIn();
    case Id::CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn:
        return new (std::nothrow) CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn();
    case Id::COptOutputFormatter_YUV_10Bit_2_8_10BitIn:
        return new (std::nothrow) COptOutputFormatter_YUV_10Bit_2_8_10BitIn();
    case Id::CBaseDCTOutputFormatterYUV_V210_10BitIn:
        return new (std::nothrow) CBaseDCTOutputFormatterYUV_V210_10BitIn();
    case Id::COptDCTOutputFormatterYUV_V210_10BitIn:
        return new (std::nothrow) COptDCTOutputFormatterYUV_V210_10BitIn();
    default: return nullptr;
    }
}

// Mirrors ConstructYuvTenBitOutput. The ids differ from the plain ones only in the 10BitIn ending,
// so a plain id listed here by mistake would compile and go unnoticed.
bool YuvTenBitOutputAvailable(Id id) {
    switch (id) {
    case Id::CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn:
    case Id::COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn:
    case Id::CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn:
    case Id::COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn:
    case Id::CBaseDCTOutputFormatterYUV_FLOAT_10BitIn:
    case Id::COptDCTOutputFormatter_YUV_FLOAT_10BitIn:
    case Id::CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn:
    case Id::COptOutputFormatter_YUV_10Bit_2_8_10BitIn:
    case Id::CBaseDCTOutputFormatterYUV_V210_10BitIn:
    case Id::COptDCTOutputFormatterYUV_V210_10BitIn:
        return true;
    default: return false;
    }
}

// Later layout families add their Construct*/Available functions next to the ones above
// and chain them in ConstructOutput / ConstructInput / FormatterClassAvailable.

CDCTOutputFormatter* ConstructOutput(Id id) {
    // Tries one family after another until one returns an object. No id appears in more than one
    // of these switches, so the order changes only how many tests are made, not which class comes
    // out. If memory runs out in the matching family, its null looks like a foreign id: the
    // remaining families are tried, none knows the id, and the final result is null.
    if (CDCTOutputFormatter* f = ConstructYuv8Output(id)) return f;
    if (CDCTOutputFormatter* f = ConstructV210Output(id)) return f;
    if (CDCTOutputFormatter* f = ConstructRgb8Output(id)) return f;
    if (CDCTOutputFormatter* f = ConstructYuv16Output(id)) return f;
    if (CDCTOutputFormatter* f = ConstructRgbDomainOutput(id)) return f;
    if (CDCTOutputFormatter* f = ConstructRgb16Output(id)) return f;
    if (CDCTOutputFormatter* f = ConstructRgb214Output(id)) return f;
    if (CDCTOutputFormatter* f = ConstructRgbTenBitOutput(id)) return f;
    if (CDCTOutputFormatter* f = ConstructFloatAnd28Output(id)) return f;
    if (CDCTOutputFormatter* f = ConstructYuvTenBitOutput(id)) return f;
    if (CDCTOutputFormatter* f = ConstructYuvDctRgbOutput(id)) return f;
    // The last family's answer is returned as it is, so an id that no family knows, such as an
    // input id, ends as null. A family added after this one would have to turn this line into a
    // test like those above.
    return ConstructYuv8LineOutput(id);
}
CDCTInputFormatter* ConstructInput(Id id) {
    // Works like ConstructOutput but over the input families. The two chains stay apart because
    // their results have unrelated pointer types as far as the factory is concerned, and an output
    // id falls through all of them to null.
    if (CDCTInputFormatter* f = ConstructYuv8Input(id)) return f;
    if (CDCTInputFormatter* f = ConstructV210Input(id)) return f;
    if (CDCTInputFormatter* f = ConstructRgbInput(id)) return f;
    if (CDCTInputFormatter* f = ConstructRgbDomainInput(id)) return f;
    if (CDCTInputFormatter* f = ConstructFloatAnd28Input(id)) return f;
    return ConstructYuv16Input(id);
}

// Both YCbCr families lead to the same formatter classes, so the choice between 601 and 709 plays
// no part in which class is selected. Any other value, RGB included, gives false.
bool IsYuvFamily(uint32_t family) { return family == kColorFamilyYUV601 || family == kColorFamilyYUV709; }

// Chooses between two ids, not between two objects, so nothing is built for the form that is not
// wanted. The order of arguments matters: the portable id comes first, and a swapped pair would
// compile and quietly reverse the meaning of usePortableCode.
Id Pick(bool portable, Id base, Id opt) { return portable ? base : opt; }

// ---- output tables: (portable, SIMD) per layout ----

Id YuvOutput(uint32_t layout, bool p) {
    // A layout without a case gives kNone, which the factories turn into null. That applies to
    // kLayoutRGBShort, which only the RGB tables know, and to kLayout8BitFrom10, which
    // SelectOutputFormatterClass handles itself.
    switch (layout) {
    case kLayout8Bit: return Pick(p, Id::CBaseDCTOutputFormatter_YUV_UCHAR, Id::COptDCTOutputFormatter_YUV_UCHAR);
    case kLayoutUShort10_6: return Pick(p, Id::CBaseDCTOutputFormatterYUV_USHORT_10_6, Id::COptDCTOutputFormatterYUV_USHORT_10_6);
    case kLayoutUShort2_14: return Pick(p, Id::CBaseDCTOutputFormatterYUV_USHORT_2_14, Id::COptDCTOutputFormatterYUV_USHORT_2_14);
    case kLayout10Bit_2_8: return Pick(p, Id::CBaseOutputFormatter_YUV_10Bit_2_8, Id::COptOutputFormatter_YUV_10Bit_2_8);
    case kLayoutFloat: return Pick(p, Id::CBaseDCTOutputFormatterYUV_FLOAT, Id::COptDCTOutputFormatter_YUV_FLOAT);
    case kLayoutV210: return Pick(p, Id::CBaseDCTOutputFormatterYUV_V210, Id::COptDCTOutputFormatterYUV_V210);
    default: return Id::kNone;
    }
}

// Has the same six layouts as YuvOutput. SelectOutputFormatterClass also calls it with a fixed
// kLayout8Bit to serve a reduced-size request for kLayout8BitFrom10, so the 8-bit row is used by
// two different layouts.
Id YuvOutput10BitIn(uint32_t layout, bool p) {
    switch (layout) {
    case kLayout8Bit: return Pick(p, Id::CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn, Id::COptDCTOutputFormatter_YUV_UCHAR_10BitIn);
    case kLayoutUShort10_6: return Pick(p, Id::CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn, Id::COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn);
    case kLayoutUShort2_14: return Pick(p, Id::CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn, Id::COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn);
    case kLayout10Bit_2_8: return Pick(p, Id::CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn, Id::COptOutputFormatter_YUV_10Bit_2_8_10BitIn);
    case kLayoutFloat: return Pick(p, Id::CBaseDCTOutputFormatterYUV_FLOAT_10BitIn, Id::COptDCTOutputFormatter_YUV_FLOAT_10BitIn);
    case kLayoutV210: return Pick(p, Id::CBaseDCTOutputFormatterYUV_V210_10BitIn, Id::COptDCTOutputFormatterYUV_V210_10BitIn);
    default: return Id::kNone;
    }
}

// Used for every family other than RGB once dctRgbMode is set. Both the plain and the 10-bit
// requests end in this one table, since that mode does not distinguish them.
Id YuvOutputRgbDomain(uint32_t layout, bool p) {
    switch (layout) {
    case kLayout8Bit: return Pick(p, Id::CBaseDCTRGBOutputFormatter_YUV_UCHAR, Id::COptDCTRGBOutputFormatter_YUV_UCHAR);
    case kLayoutUShort10_6: return Pick(p, Id::CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6, Id::COptDCTRGBOutputFormatter_YUV_USHORT_10_6);
    case kLayoutUShort2_14: return Pick(p, Id::CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14, Id::COptDCTRGBOutputFormatter_YUV_USHORT_2_14);
    case kLayoutFloat: return Pick(p, Id::CBaseDCTRGBOutputFormatter_YUV_FLOAT, Id::COptDCTRGBOutputFormatter_YUV_FLOAT);
    case kLayoutV210: return Pick(p, Id::CBaseDCTRGBOutputFormatter_YUV_V210, Id::COptDCTRGBOutputFormatter_YUV_V210);
    case kLayout10Bit_2_8: return Pick(p, Id::CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8, Id::COptDCTRGBOutputFormatter_YUV_10Bit_2_8);
    default: return Id::kNone;
    }
}

// Four layouts only. A YCbCr layout such as V210, float or 8+2 asked for with the RGB family gives
// kNone, so the caller gets null and not a class for the wrong family.
Id RgbOutput(uint32_t layout, bool p) {
    switch (layout) {
    case kLayout8Bit: return Pick(p, Id::CBaseDCTOutputFormatter_RGB_UCHAR, Id::COptDCTOutputFormatter_RGB_UCHAR);
    case kLayoutUShort10_6: return Pick(p, Id::CBaseDCTOutputFormatter_RGB_USHORT_10_6, Id::COptDCTOutputFormatter_RGB_USHORT_10_6);
    case kLayoutUShort2_14: return Pick(p, Id::BaseOutputFormatter_RGB_USHORT_2_14, Id::OptOutputFormatter_RGB_USHORT_2_14);
    case kLayoutRGBShort: return Pick(p, Id::CBaseDCTOutputFormatter_RGB_SHORT, Id::COptDCTOutputFormatter_RGB_SHORT);
    default: return Id::kNone;
    }
}

// Repeats the four layouts of RgbOutput for 10-bit lines. A layout added to one of the two tables
// but not the other would work or fail depending on tenBitIn.
Id RgbOutput10BitIn(uint32_t layout, bool p) {
    switch (layout) {
    case kLayout8Bit: return Pick(p, Id::CBaseDCTOutputFormatter_RGB_UCHAR_10BitIn, Id::COptDCTOutputFormatter_RGB_UCHAR_10BitIn);
    case kLayoutUShort10_6: return Pick(p, Id::CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn, Id::COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn);
    case kLayoutUShort2_14: return Pick(p, Id::BaseOutputFormatter_RGB_USHORT_2_14_10BitIn, Id::OptOutputFormatter_RGB_USHORT_2_14_10BitIn);
    case kLayoutRGBShort: return Pick(p, Id::CBaseDCTOutputFormatter_RGB_SHORT_10BitIn, Id::COptDCTOutputFormatter_RGB_SHORT_10BitIn);
    default: return Id::kNone;
    }
}

// The rows stand in a different order than in RgbOutput, which has no effect in a switch. The four
// layouts covered are the same.
Id RgbOutputRgbDomain(uint32_t layout, bool p) {
    switch (layout) {
    case kLayout8Bit: return Pick(p, Id::CBaseDCTRGBOutputFormatter_RGB_UCHAR, Id::COptDCTRGBOutputFormatter_RGB_UCHAR);
    case kLayoutUShort10_6: return Pick(p, Id::CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6, Id::COptDCTRGBOutputFormatter_RGB_USHORT_10_6);
    case kLayoutRGBShort: return Pick(p, Id::CBaseDCTRGBOutputFormatter_RGB_SHORT, Id::COptDCTRGBOutputFormatter_RGB_SHORT);
    case kLayoutUShort2_14: return Pick(p, Id::CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14, Id::COptDCTRGBOutputFormatter_RGB_USHORT_2_14);
    default: return Id::kNone;
    }
}

// ---- input tables ----

Id YuvInput(uint32_t layout, bool p) {
    // The portable and SIMD names in several rows follow different patterns, so check a changed
    // row against both ConstructYuv16Input and ConstructFloatAnd28Input. An id that exists but
    // belongs to another layout would compile and build the wrong reader.
    switch (layout) {
    case kLayout8Bit: return Pick(p, Id::CBaseDCTInputFormatter_YUV_UCHAR, Id::COptDCTInputFormatter_YUV_UCHAR);
    case kLayoutUShort10_6: return Pick(p, Id::CBaseDCTInputFormatter_YUV_USHORT_10_6, Id::COptDCTInputFormatter_YUV_USHORT_10_6);
    case kLayoutUShort2_14: return Pick(p, Id::CBaseInputFormatterYUV_Short_2_14, Id::COptInputFormatter_YUV_USHORT_2_14);
    case kLayout10Bit_2_8: return Pick(p, Id::CBaseInputFormatterYUV_10_2_8, Id::COptInputFormatter_YUV_10Bit_2_8);
    case kLayoutFloat: return Pick(p, Id::CBaseDCTInputFormatter_YUV_FLOAT, Id::COptDCTInputFormatter_YUV_FLOAT);
    case kLayoutV210: return Pick(p, Id::CBaseInputFormatterYUV_V210, Id::COptDCTInputFormatter_YUV_V210);
    default: return Id::kNone;
    }
}

// Used for RGB input when dctRgbMode is zero. Example: kLayoutRGBShort with p false gives
// COptDCTInputFormatter_RGB_SHORT, which ConstructRgbInput then builds.
Id RgbInput(uint32_t layout, bool p) {
    switch (layout) {
    case kLayout8Bit: return Pick(p, Id::CBaseDCTInputFormatter_RGB_UCHAR, Id::COptDCTInputFormatter_RGB_UCHAR);
    case kLayoutUShort10_6: return Pick(p, Id::CBaseDCTInputFormatter_RGB_USHORT_10_6, Id::COptDCTInputFormatter_RGB_USHORT_10_6);
    case kLayoutUShort2_14: return Pick(p, Id::CBaseDCTInputFormatter_RGB_USHORT_2_14, Id::COptDCTInputFormatter_RGB_USHORT_2_14);
    case kLayoutRGBShort: return Pick(p, Id::CBaseDCTInputFormatter_RGB_SHORT, Id::COptDCTInputFormatter_RGB_SHORT);
    default: return Id::kNone;
    }
}

// Has the same layouts as RgbInput, so switching dctRgbMode on does not change which RGB input
// layouts are accepted, only which class reads them.
Id RgbInputRgbDomain(uint32_t layout, bool p) {
    switch (layout) {
    case kLayout8Bit: return Pick(p, Id::CBaseDCTRGBInputFormatter_RGB_UCHAR, Id::COptDCTRGBInputFormatter_RGB_UCHAR);
    case kLayoutUShort10_6: return Pick(p, Id::CBaseDCTRGBInputFormatter_RGB_USHORT_10_6, Id::COptDCTRGBInputFormatter_RGB_USHORT_10_6);
    case kLayoutRGBShort: return Pick(p, Id::CBaseDCTRGBInputFormatter_RGB_SHORT, Id::COPtDCTRGBInputFormatter_RGB_SHORT);
    case kLayoutUShort2_14: return Pick(p, Id::CBaseDCTRGBInputFormatter_RGB_USHORT_2_14, Id::COptDCTRGBInputFormatter_RGB_USHORT_2_14);
    default: return Id::kNone;
    }
}

// FormatterClassName uses the numeric value of an id as the index, so the strings must stand in
// exactly the order of the enumerators in FormatterClassId. Value 0 gives the empty string and
// value 1 gives CBaseDCTOutputFormatter_YUV_UCHAR. A new class needs its name at the matching
// position, not just at the end.
constexpr const char* kClassNames[] = {
    "",
    "CBaseDCTOutputFormatter_YUV_UCHAR", "COptDCTOutputFormatter_YUV_UCHAR",
    "CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn", "COptDCTOutputFormatter_YUV_UCHAR_10BitIn",
    "CBaseDCTRGBOutputFormatter_YUV_UCHAR", "COptDCTRGBOutputFormatter_YUV_UCHAR",
    "CBaseDCTOutputFormatterYUV_USHORT_10_6", "COptDCTOutputFormatterYUV_USHORT_10_6",
    "CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn", "COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn",
    "CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6", "COptDCTRGBOutputFormatter_YUV_USHORT_10_6",
    "CBaseDCTOutputFormatterYUV_USHORT_2_14", "COptDCTOutputFormatterYUV_USHORT_2_14",
    "CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn", "COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn",
    "CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14", "COptDCTRGBOutputFormatter_YUV_USHORT_2_14",
    "CBaseDCTOutputFormatterYUV_FLOAT", "COptDCTOutputFormatter_YUV_FLOAT",
    "CBaseDCTOutputFormatterYUV_FLOAT_10BitIn", "COptDCTOutputFormatter_YUV_FLOAT_10BitIn",
    "CBaseDCTRGBOutputFormatter_YUV_FLOAT", "COptDCTRGBOutputFormatter_YUV_FLOAT",
    "CBaseOutputFormatter_YUV_10Bit_2_8", "COptOutputFormatter_YUV_10Bit_2_8",
    "CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn", "COptOutputFormatter_YUV_10Bit_2_8_10BitIn",
    "CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8", "COptDCTRGBOutputFormatter_YUV_10Bit_2_8",
    "CBaseDCTOutputFormatterYUV_V210", "COptDCTOutputFormatterYUV_V210",
    "CBaseDCTOutputFormatterYUV_V210_10BitIn", "COptDCTOutputFormatterYUV_V210_10BitIn",
    "CBaseDCTRGBOutputFormatter_YUV_V210", "COptDCTRGBOutputFormatter_YUV_V210",
    "CBaseDCTOutputFormatter_RGB_UCHAR", "COptDCTOutputFormatter_RGB_UCHAR",
    "CBaseDCTOutputFormatter_RGB_UCHAR_10BitIn", "COptDCTOutputFormatter_RGB_UCHAR_10BitIn",
    "CBaseDCTRGBOutputFormatter_RGB_UCHAR", "COptDCTRGBOutputFormatter_RGB_UCHAR",
    "CBaseDCTOutputFormatter_RGB_SHORT", "COptDCTOutputFormatter_RGB_SHORT",
    "CBaseDCTOutputFormatter_RGB_SHORT_10BitIn", "COptDCTOutputFormatter_RGB_SHORT_10BitIn",
    "CBaseDCTRGBOutputFormatter_RGB_SHORT", "COptDCTRGBOutputFormatter_RGB_SHORT",
    "CBaseDCTOutputFormatter_RGB_USHORT_10_6", "COptDCTOutputFormatter_RGB_USHORT_10_6",
    "CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn", "COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn",
    "CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6", "COptDCTRGBOutputFormatter_RGB_USHORT_10_6",
    "BaseOutputFormatter_RGB_USHORT_2_14", "OptOutputFormatter_RGB_USHORT_2_14",
    "BaseOutputFormatter_RGB_USHORT_2_14_10BitIn", "OptOutputFormatter_RGB_USHORT_2_14_10BitIn",
    "CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14", "COptDCTRGBOutputFormatter_RGB_USHORT_2_14",
    "CBaseDCTInputFormatter_YUV_UCHAR", "COptDCTInputFormatter_YUV_UCHAR",
    "CBaseDCTInputFormatter_YUV_USHORT_10_6", "COptDCTInputFormatter_YUV_USHORT_10_6",
    "CBaseInputFormatterYUV_Short_2_14", "COptInputFormatter_YUV_USHORT_2_14",
    "CBaseDCTInputFormatter_YUV_FLOAT", "COptDCTInputFormatter_YUV_FLOAT",
    "CBaseInputFormatterYUV_10_2_8", "COptInputFormatter_YUV_10Bit_2_8",
    "CBaseInputFormatterYUV_V210", "COptDCTInputFormatter_YUV_V210",
    "CBaseDCTInputFormatter_RGB_UCHAR", "COptDCTInputFormatter_RGB_UCHAR",
    "CBaseDCTInputFormatter_RGB_USHORT_10_6", "COptDCTInputFormatter_RGB_USHORT_10_6",
    "CBaseDCTInputFormatter_RGB_USHORT_2_14", "COptDCTInputFormatter_RGB_USHORT_2_14",
    "CBaseDCTInputFormatter_RGB_SHORT", "COptDCTInputFormatter_RGB_SHORT",
    "CBaseDCTRGBInputFormatter_RGB_UCHAR", "COptDCTRGBInputFormatter_RGB_UCHAR",
    "CBaseDCTRGBInputFormatter_RGB_USHORT_10_6", "COptDCTRGBInputFormatter_RGB_USHORT_10_6",
    "CBaseDCTRGBInputFormatter_RGB_USHORT_2_14", "COptDCTRGBInputFormatter_RGB_USHORT_2_14",
    "CBaseDCTRGBInputFormatter_RGB_SHORT", "COPtDCTRGBInputFormatter_RGB_SHORT",
};
// Stops the build when the number of names and kCount drift apart. It compares counts only: two
// names swapped, or one inserted in the wrong place together with a new enumerator, pass this
// check and give wrong names at run time.
static_assert(sizeof(kClassNames) / sizeof(kClassNames[0]) == static_cast<size_t>(FormatterClassId::kCount),
              "one name per formatter class");

}  // namespace

FormatterOptions::FormatterOptions() {
    // SIMD classes become the default when DetectCpuFeatures gives a true result, and the portable
    // ones otherwise. The selection functions read the field on each call, so a later change to it
    // affects formatters created from then on, not those already built.
    usePortableCode = DetectCpuFeatures() ? 0u : 1u;
}

// Pure selection: it allocates nothing and reads only its arguments and two option fields. The
// returned id may be kNone, meaning that no class exists for the combination.
FormatterClassId SelectInputFormatterClass(const FormatterOptions& options, uint32_t layout, uint32_t family) {
    const bool portable = options.usePortableCode != 0;
    if (options.dctRgbMode != 0) {
        // RGB-domain input exists for RGB sources only. The output side is wider: with dctRgbMode
        // set it also accepts YCbCr layouts, so a YCbCr request can succeed for output and give
        // kNone here.
        if (family != kColorFamilyRGB) return Id::kNone;
        return RgbInputRgbDomain(layout, portable);
    }
    if (IsYuvFamily(family)) return YuvInput(layout, portable);
    if (family == kColorFamilyRGB) return RgbInput(layout, portable);
    // Reached for a family that is neither YCbCr nor RGB. The layout is not examined at all in
    // that case.
    return Id::kNone;
}

// The tests run from the strongest condition to the weakest: dctRgbMode overrides everything, then
// tenBitIn zero, then a reduced size, and last the full-size 10-bit case. Moving one of them
// changes results, because the later branches rely on the earlier ones having returned.
FormatterClassId SelectOutputFormatterClass(const FormatterOptions& options, uint32_t layout,
                                            uint32_t resolutionDivisor, uint32_t tenBitIn, uint32_t family) {
    const bool portable = options.usePortableCode != 0;
    // tenBitIn and resolutionDivisor are ignored in this mode. V210 with a YCbCr family and
    // divisor 2 therefore selects an RGB-domain V210 class, which V210RefusesResolution lets
    // through.
    if (options.dctRgbMode != 0) {
        if (family == kColorFamilyRGB) return RgbOutputRgbDomain(layout, portable);
        // Every family that is not RGB lands here without a further test, including values that
        // the branches below would answer with kNone.
        return YuvOutputRgbDomain(layout, portable);
    }
    // The divisor is not consulted for plain output, so the id is the same at every size. For V210
    // that means a class may be selected here and then refused in CreateOutputFormatter.
    if (tenBitIn == 0) {
        if (IsYuvFamily(family)) return YuvOutput(layout, portable);
        if (family == kColorFamilyRGB) return RgbOutput(layout, portable);
        return Id::kNone;
    }
    // From here on tenBitIn is set. A reduced size leaves just two layouts, and the family test
    // shuts out RGB alone, so any other family value is treated as YCbCr.
    if (resolutionDivisor != 1) {
        if (family == kColorFamilyRGB) return Id::kNone;
        // At a reduced size kLayout8Bit takes the plain 8-bit class although tenBitIn is set.
        // Example: layout kLayout8Bit, tenBitIn 1, YUV709, SIMD: divisor 2 gives
        // COptDCTOutputFormatter_YUV_UCHAR, while divisor 1 passes this block and gives
        // COptDCTOutputFormatter_YUV_UCHAR_10BitIn.
        if (layout == kLayout8Bit) return YuvOutput(kLayout8Bit, portable);
        // This layout is how a caller asks for the 10BitIn 8-bit class at a reduced size. It is
        // replaced by kLayout8Bit for the lookup because the table has no row of its own for it;
        // at full size the same layout finds no row and gives kNone.
        if (layout == kLayout8BitFrom10) return YuvOutput10BitIn(kLayout8Bit, portable);
        return Id::kNone;
    }
    if (IsYuvFamily(family)) return YuvOutput10BitIn(layout, portable);
    if (family == kColorFamilyRGB) return RgbOutput10BitIn(layout, portable);
    return Id::kNone;
}

// Returns a pointer to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* FormatterClassName(FormatterClassId id) {
    const int i = static_cast<int>(id);
    // Guards the array index against values cast into the enumeration from outside its range.
    // kCount itself is rejected too, since it is one past the last name.
    if (i < 0 || i >= static_cast<int>(FormatterClassId::kCount)) return "";
    return kClassNames[i];
}

// True if any family lists the id. kNone is in none of the lists and gives false. The order of the
// tests does not matter, but a new family has to be joined here as well as in its construct chain,
// or its classes can be created while being reported as absent.
bool FormatterClassAvailable(FormatterClassId id) {
    return Yuv8Available(id) || Yuv8LineOutputAvailable(id) || V210Available(id) || Rgb8OutputAvailable(id) ||
           RgbInputAvailable(id) || RgbDomainInputAvailable(id) || Yuv16Available(id) ||
           RgbDomainOutputAvailable(id) || Rgb16OutputAvailable(id) || Rgb214OutputAvailable(id) ||
           RgbTenBitOutputAvailable(id) || FloatAnd28Available(id) || YuvTenBitOutputAvailable(id) ||
           YuvDctRgbOutputAvailable(id);
}

// The options are read during the call and no pointer to them is kept. The result belongs to the
// caller. Null stands for missing options, an unsupported combination or a failed allocation;
// SelectInputFormatterClass can be called with the same values to tell the last two apart.
CDCTInputFormatter* CreateInputFormatter(const FormatterOptions* options, uint32_t layout, uint32_t family) {
    if (options == nullptr) return nullptr;
    const Id id = SelectInputFormatterClass(*options, layout, family);
    // The test for kNone saves a walk through the whole chain, which would end in null anyway.
    return id == Id::kNone ? nullptr : ConstructInput(id);
}

CDCTOutputFormatter* CreateOutputFormatter(const FormatterOptions* options, uint32_t layout,
                                           uint32_t resolutionDivisor, uint32_t tenBitIn, uint32_t family) {
    if (options == nullptr) return nullptr;
    const Id id = SelectOutputFormatterClass(*options, layout, resolutionDivisor, tenBitIn, family);
    // Must come before construction, because ConstructOutput is given only the id and cannot see
    // the divisor. An id of kNone passes this test unharmed and is caught on the next line.
    if (V210RefusesResolution(id, resolutionDivisor)) return nullptr;
    // Selection never yields an input id here, so the output chain knows each id other than kNone
    // that arrives. A null from it at this point therefore means that memory ran out.
    return id == Id::kNone ? nullptr : ConstructOutput(id);
}
