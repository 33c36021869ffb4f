#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/UIEditBox/UIEditBoxImplCommon.h"

namespace kiln {

class SystemFontRenderer;

namespace ui {

// The edit box's back end on Linux: the engine-drawn field, laid out by the
// system font renderer that draws its labels, with the desktop clipboard
// through GLFW.
class EditBoxImplLinux : public EditBoxImplCommon
{
public:
    explicit EditBoxImplLinux(EditBox* editBox);
    ~EditBoxImplLinux() override;

protected:
    std::string clipboardText() override;
    void setClipboardText(const std::string& utf8) override;
    bool layOutText(const std::string& utf8, const std::string& fontName, float fontSize, float wrapWidth,
                    std::vector<TextLine>& lines) override;

private:
    // Made on the first layout; it keeps its fonts loaded for the next.
    std::unique_ptr<SystemFontRenderer> _fontRenderer;
};

} // namespace ui
} // namespace kiln
