#include "platform/Device.h"

#include <climits>

#include "base/Log.h"
#include "base/Types.h"
#include "platform/linux/SystemFontRenderer.h"

namespace kiln {

namespace {

// Dimensions are truncated to whole pixels; anything not positive (NaN
// included) means "the text's own extent", and sizes beyond int are left to
// the renderer's size limit.
int dimensionInPixels(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= static_cast<float>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(value);
}

} // namespace

// A renderer per call keeps no font state between calls; loading the faces
// again costs well under a millisecond.
Data Device::getTextureDataForText(const char* text, const FontDefinition& textDefinition, TextAlign align,
                                   int& width, int& height, bool& hasPremultipliedAlpha)
{
    if (!text || !*text)
        return Data();

    SystemFontRenderer::Style style;
    style.fontName = textDefinition._fontName;
    style.fontSize = textDefinition._fontSize;
    style.width = dimensionInPixels(textDefinition._dimensions.width);
    style.height = dimensionInPixels(textDefinition._dimensions.height);
    style.align = static_cast<unsigned char>(align);
    style.red = textDefinition._fontFillColor.r;
    style.green = textDefinition._fontFillColor.g;
    style.blue = textDefinition._fontFillColor.b;
    style.alpha = textDefinition._fontAlpha;

    SystemFontRenderer renderer;
    SystemFontRenderer::Bitmap bitmap;
    if (!renderer.render(text, style, bitmap))
        return Data();

    Data data;
    data.copy(bitmap.pixels.data(), static_cast<ssize_t>(bitmap.pixels.size()));
    if (data.isNull())
    {
        log("Device: no memory for a text bitmap of %d x %d pixels", bitmap.width, bitmap.height);
        return Data();
    }
    width = bitmap.width;
    height = bitmap.height;
    hasPremultipliedAlpha = true;
    return data;
}

} // namespace kiln
