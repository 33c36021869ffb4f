#pragma once

#include "base/Configuration.h"

namespace kiln {

// States GPU capabilities in the configuration without a GL context, so
// readers that ask it can be tested both ways. Configuration::destroyInstance
// forgets them.
struct ConfigurationTestAccess
{
    struct Capabilities
    {
        bool pvrtc = false;
        bool s3tc = false;
        bool atitc = false;
        bool npot = false;
        bool bgra8888 = false;
    };

    static void set(const Capabilities& capabilities)
    {
        Configuration* configuration = Configuration::getInstance();
        configuration->_supportsPVRTC = capabilities.pvrtc;
        configuration->_supportsS3TC = capabilities.s3tc;
        configuration->_supportsATITC = capabilities.atitc;
        configuration->_supportsNPOT = capabilities.npot;
        configuration->_supportsBGRA8888 = capabilities.bgra8888;
    }
};

} // namespace kiln
