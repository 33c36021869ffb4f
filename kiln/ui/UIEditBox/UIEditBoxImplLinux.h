#pragma once

#include <string>

#include "ui/UIEditBox/UIEditBoxImplCommon.h"

namespace kiln {
namespace ui {

// The edit box's back end on Linux: the engine-drawn field, pasting from
// the desktop clipboard through GLFW.
class EditBoxImplLinux : public EditBoxImplCommon
{
public:
    explicit EditBoxImplLinux(EditBox* editBox);
    ~EditBoxImplLinux() override;

protected:
    std::string clipboardText() override;
};

} // namespace ui
} // namespace kiln
