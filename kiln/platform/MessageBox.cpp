#include "platform/MessageBox.h"

#include "platform/linux/HostServices.h"

namespace kiln {

void MessageBox(const char* msg, const char* title)
{
    HostServices::showAlert(msg ? msg : "", title ? title : "");
}

} // namespace kiln
