/*
 * Supplies the engine-drawn edit box with what it needs from Linux: clipboard access through GLFW
 * and text layout through the system font renderer. A layout request goes to the renderer in whole
 * pixels and its answer is divided by the content scale again, so callers see points only.
 */
#include "ui/UIEditBox/UIEditBoxImplLinux.h"

#include <new>

#include <GLFW/glfw3.h>

#include "base/Director.h"
#include "platform/linux/GLViewImpl.h"
#include "platform/linux/SystemFontRenderer.h"

namespace kiln {
namespace ui {

namespace {

// GLFW reaches the clipboard through any of its windows, or none.
GLFWwindow* viewWindow()
{
    if (auto* view = dynamic_cast<GLViewImpl*>(Director::getInstance()->getOpenGLView()))
        return view->getWindow();
    return nullptr;
}

} // namespace

EditBoxImpl* __createSystemEditBox(EditBox* editBox)
{
    // Yields null instead of throwing when the allocation fails.
    return new (std::nothrow) EditBoxImplLinux(editBox);
}

EditBoxImplLinux::EditBoxImplLinux(EditBox* editBox)
    : EditBoxImplCommon(editBox)
{
}

// Defaulted here because the header only forward-declares SystemFontRenderer, and the unique_ptr
// needs the complete type to delete it.
EditBoxImplLinux::~EditBoxImplLinux() = default;

std::string EditBoxImplLinux::clipboardText()
{
    const char* text = glfwGetClipboardString(viewWindow());
    // GLFW answers null when the clipboard is empty or holds no text, and a std::string must not
    // be built from null.
    return text ? std::string(text) : std::string();
}

void EditBoxImplLinux::setClipboardText(const std::string& utf8)
{
    glfwSetClipboardString(viewWindow(), utf8.c_str());
}

// The same sizes in pixels as a label's texture gets: whole points, then
// times the content scale, truncated each time.
bool EditBoxImplLinux::layOutText(const std::string& utf8, const std::string& fontName, float fontSize,
                                  float wrapWidth, std::vector<TextLine>& lines)
{
    if (!_fontRenderer)
        _fontRenderer.reset(new (std::nothrow) SystemFontRenderer());
    if (!_fontRenderer)
        return false;
    const float scale = Director::getInstance()->getContentScaleFactor();
    // Written as a negation so that NaN is turned away too, before the divisions below.
    if (!(scale > 0.0f))
        return false;
    SystemFontRenderer::Style style;
    style.fontName = fontName;
    // With size 15.6 and scale 1.5 this gives 15, then 22.5, then 22 pixels.
    style.fontSize = static_cast<int>(static_cast<int>(fontSize) * scale);
    style.width = wrapWidth > 0.0f ? static_cast<int>(wrapWidth * scale) : 0;
    std::vector<SystemFontRenderer::CharacterLine> placed;
    if (!_fontRenderer->layOutCharacters(utf8, style, placed))
        return false;

    std::vector<TextLine> result;
    result.reserve(placed.size());
    for (const SystemFontRenderer::CharacterLine& from : placed)
    {
        TextLine line;
        // Character indices carry over unscaled; only distances are divided.
        line.begin = from.begin;
        line.end = from.end;
        line.top = static_cast<float>(from.top / scale);
        line.height = static_cast<float>(from.height / scale);
        line.boundaryX.reserve(from.boundaryX.size());
        for (double x : from.boundaryX)
            line.boundaryX.push_back(static_cast<float>(x / scale));
        result.push_back(std::move(line));
    }
    lines = std::move(result);
    return true;
}

} // namespace ui
} // namespace kiln
