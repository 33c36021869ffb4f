#include "platform/Device.h"

namespace kiln {

// No system-font renderer is linked in yet: every text takes the "no font"
// path, an empty bitmap with the outputs left as they were.
Data Device::getTextureDataForText(const char* /*text*/, const FontDefinition& /*textDefinition*/,
                                   TextAlign /*align*/, int& /*width*/, int& /*height*/,
                                   bool& /*hasPremultipliedAlpha*/)
{
    return Data();
}

} // namespace kiln
