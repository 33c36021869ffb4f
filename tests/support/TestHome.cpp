/*
 * Makes a scratch directory for the process, points the home and XDG variables into it, and
 * removes it on request. One global string holds its path, and while that is empty the home counts
 * as not installed. The path getter installs on demand and temporary directories are made through
 * it, so any of these calls may come first.
 */
#include "support/TestHome.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace kiln {
namespace testing {

namespace {
std::string g_home;
}

void TestHome::install()
{
    if (!g_home.empty())
        return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kiln-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-ended copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
    {
        std::perror("kiln tests: mkdtemp");
        std::abort();
    }
    g_home = buffer.data();
    const std::filesystem::path home(g_home);
    for (const char* sub : {".local/share", ".config", ".cache"})
        std::filesystem::create_directories(home / sub);
    setenv("HOME", g_home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
}

void TestHome::remove()
{
    // KILN_KEEP_TEST_HOME keeps the directory whatever its value, even an empty one.
    if (g_home.empty() || std::getenv("KILN_KEEP_TEST_HOME"))
        return;
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
    g_home.clear();
}

const std::string& TestHome::path()
{
    install();
    return g_home;
}

std::string TestHome::makeTempDir(const std::string& stem)
{
    static int counter = 0;
    // The counter keeps equal stems apart: "a" twice gives a-1, then a-2.
    std::filesystem::path dir = std::filesystem::path(path()) / "tmp" / (stem + "-" + std::to_string(++counter));
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir);
    return dir.string();
}

} // namespace testing
} // namespace kiln
