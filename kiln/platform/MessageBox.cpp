#include "platform/MessageBox.h"

#include "base/Director.h"
#include "platform/AlertQueue.h"
#include "platform/GLView.h"
#include "platform/linux/HostServices.h"

namespace kiln {

namespace {

// Whether an alert can be shown in a window: the director exists and its GL
// view has one. The window-creation failures come before either.
bool hasAlertWindow()
{
    if (!Director::hasInstance())
        return false;
    GLView* view = Director::getInstance()->getOpenGLView();
    return view && view->getCocoaWindow();
}

} // namespace

void MessageBox(const char* msg, const char* title)
{
    const std::string message = msg ? msg : "";
    const std::string informative = title ? title : "";
    if (hasAlertWindow())
        AlertQueue::getInstance()->push(message, informative);
    else
        HostServices::showAlert(message, informative);
}

} // namespace kiln
