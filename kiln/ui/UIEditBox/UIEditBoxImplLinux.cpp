#include "ui/UIEditBox/UIEditBoxImplLinux.h"

#include <new>

#include <GLFW/glfw3.h>

#include "base/Director.h"
#include "platform/linux/GLViewImpl.h"

namespace kiln {
namespace ui {

EditBoxImpl* __createSystemEditBox(EditBox* editBox)
{
    return new (std::nothrow) EditBoxImplLinux(editBox);
}

EditBoxImplLinux::EditBoxImplLinux(EditBox* editBox)
    : EditBoxImplCommon(editBox)
{
}

EditBoxImplLinux::~EditBoxImplLinux() = default;

// GLFW reads the clipboard through any of its windows, or none.
std::string EditBoxImplLinux::clipboardText()
{
    GLFWwindow* window = nullptr;
    if (auto* view = dynamic_cast<GLViewImpl*>(Director::getInstance()->getOpenGLView()))
        window = view->getWindow();
    const char* text = glfwGetClipboardString(window);
    return text ? std::string(text) : std::string();
}

} // namespace ui
} // namespace kiln
