#pragma once

#include <string>

namespace kiln {
namespace testing {

// A scratch home directory for the test process: HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME and XDG_CACHE_HOME point inside it.
class TestHome
{
public:
    static void install();
    static void remove();
    static const std::string& path();
    // A fresh, empty directory below the scratch home.
    static std::string makeTempDir(const std::string& stem);
};

} // namespace testing
} // namespace kiln
