// RGB input formatters of a layout and form through the formatter factory (colour family 2):
// the YCbCr-producing classes, or with rgbDomain the classes that keep R, G and B.
#pragma once

#include <memory>

#include "formatters/formatter_factory.h"
#include "tests/support/rgb_input_model.h"

namespace rgbinmodel {

inline std::unique_ptr<CDCTInputFormatter> MakeRgbInput(Layout layout, Form form, bool rgbDomain = false) {
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, rgbDomain ? 1u : 0u);
    return std::unique_ptr<CDCTInputFormatter>(CreateInputFormatter(&options, LayoutCode(layout), kColorFamilyRGB));
}

}  // namespace rgbinmodel
