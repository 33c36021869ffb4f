/*
 * Exercises HostServices through the inputs it reads: environment variables, fresh temporary
 * directories and a stub xdg-open found through PATH. Tests that change the environment do so
 * through a local ScopedEnvironment, whose destructor restores the old values even when an ASSERT
 * leaves the test early. Environment variables are shared by the whole process, so these tests
 * must not run side by side on threads. The remaining tests check fixed text and arithmetic and
 * need no setup.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/HostServices.h"
#include "support/TestHome.h"

using kiln::HostServices;

namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment
{
public:
    ~ScopedEnvironment()
    {
        // Runs at scope exit, so one test's variables do not reach the next. Names that did not
        // exist before are removed rather than set to an empty string.
        for (const auto& [name, value] : _saved)
        {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // A null value unsets the variable, which lets table rows pass nullptr for "not set".
    void set(const std::string& name, const char* value)
    {
        // Only the first change of a name saves the old value. Later calls would otherwise record
        // a value the test itself had set, and the destructor would restore that one.
        if (_saved.find(name) == _saved.end())
        {
            const char* old = std::getenv(name.c_str());
            // The flag keeps an unset variable apart from one set to empty text; the string alone
            // could not tell them apart.
            _saved[name] = {old != nullptr, old ? old : ""};
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::pair<bool, std::string>> _saved;
};

bool isDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeExecutable(const std::string& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of this statement. Linux refuses to
    // execute a file that is still open for writing, so the stream must not outlive it.
    std::ofstream(path) << text;
    chmod(path.c_str(), 0755);
}

} // namespace

TEST(HostServices, directoriesFollowTheXdgVariablesAndHome)
{
    ScopedEnvironment env;
    const std::string home = kiln::testing::TestHome::makeTempDir("home");
    env.set("HOME", home.c_str());
    env.set("XDG_DATA_HOME", (home + "/data").c_str());
    // The trailing slash is deliberate input: the caches path comes back without one, while the
    // other two directories end in "tolvarun/".
    env.set("XDG_CACHE_HOME", (home + "/cache/").c_str());
    env.set("XDG_CONFIG_HOME", (home + "/conf").c_str());

    EXPECT_EQ(HostServices::getWritableDirectory(), home + "/data/tolvarun/");
    // Nothing in the test creates this directory, so asking for the writable path must have made
    // it.
    EXPECT_TRUE(isDirectory(home + "/data/tolvarun"));
    EXPECT_EQ(HostServices::getCachesDirectory(), home + "/cache");
    EXPECT_EQ(HostServices::getConfigDirectory(), home + "/conf/tolvarun/");

    // Unset or relative variables fall back to the defaults below HOME.
    env.set("XDG_DATA_HOME", nullptr);
    env.set("XDG_CACHE_HOME", "relative/cache");
    // An empty variable counts as unset, just as the relative path above does.
    env.set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(HostServices::getWritableDirectory(), home + "/.local/share/tolvarun/");
    EXPECT_TRUE(isDirectory(home + "/.local/share/tolvarun"));
    EXPECT_EQ(HostServices::getCachesDirectory(), home + "/.cache");
    EXPECT_EQ(HostServices::getConfigDirectory(), home + "/.config/tolvarun/");
}

TEST(HostServices, resourceDirectoryIsNextToTheExecutableUnlessMoved)
{
    ScopedEnvironment env;
    // Clears a value inherited from the developer's shell, which would hide the default location.
    env.set(HostServices::kResourceDirectoryVariable, nullptr);
    const std::string executableDirectory = HostServices::getExecutableDirectory();
    ASSERT_FALSE(executableDirectory.empty());
    EXPECT_EQ(executableDirectory.back(), '/');
    EXPECT_EQ(HostServices::getResourceDirectory(), executableDirectory + "Resources/");

    env.set(HostServices::kResourceDirectoryVariable, "/opt/assets");
    EXPECT_EQ(HostServices::getResourceDirectory(), "/opt/assets/");

    // A directory set in code outranks the variable. The empty string drops it again, which also
    // matters for later tests, since ScopedEnvironment restores variables only.
    HostServices::setResourceDirectory("/srv/res/");
    EXPECT_EQ(HostServices::getResourceDirectory(), "/srv/res/");
    HostServices::setResourceDirectory("");
    EXPECT_EQ(HostServices::getResourceDirectory(), "/opt/assets/");
}

TEST(HostServices, preferredLanguageComesFromTheLocaleVariablesInOrder)
{
    struct Case
    {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    };
    // The first variable that holds a value decides, in column order. ":C:pt-BR" skips the empty
    // and "C" entries and gives "pt", and an empty LANGUAGE passes on to LC_ALL. "C" in LC_ALL
    // still settles the matter: it gives "en" although LANG says "de_DE".
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "en_GB.UTF-8", "en"},
        {nullptr, nullptr, nullptr, "zh_Hans_CN.UTF-8", "zh"},
        {nullptr, nullptr, nullptr, "sv_SE@euro", "sv"},
        {"fr_CA:de", "it_IT.UTF-8", "es_ES", "ru_RU", "fr"},
        {":C:pt-BR", nullptr, nullptr, "ja_JP", "pt"},
        {"", "it_IT.UTF-8", "es_ES", "ru_RU", "it"},
        {nullptr, nullptr, "es_ES", "ru_RU", "es"},
        {nullptr, "C", nullptr, "de_DE", "en"},
        {nullptr, nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, nullptr, nullptr, "POSIX", "en"},
        {nullptr, nullptr, nullptr, nullptr, "en"},
    };
    ScopedEnvironment env;
    for (const Case& c : cases)
    {
        env.set("LANGUAGE", c.language);
        env.set("LC_ALL", c.lcAll);
        env.set("LC_MESSAGES", c.lcMessages);
        env.set("LANG", c.lang);
        EXPECT_EQ(HostServices::getPreferredLanguageCode(), c.expected)
            << "LANGUAGE=" << (c.language ? c.language : "(unset)") << " LANG=" << (c.lang ? c.lang : "(unset)");
    }
}

TEST(HostServices, versionIsTheBuildsProjectVersion)
{
    // The literal has to change together with the build's project version.
    EXPECT_EQ(HostServices::getVersion(), "1.0.0");
}

TEST(HostServices, openUrlPassesTheUrlAsOneArgumentToXdgOpen)
{
    const std::string bin = kiln::testing::TestHome::makeTempDir("bin");
    const std::string record = bin + "/arguments";
    // The stub records its argument count and each argument on its own line.
    writeExecutable(bin + "/xdg-open",
                    "#!/bin/sh\n"
                    "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record + "'\n"
                    "exit \"${STUB_EXIT:-0}\"\n");
    ScopedEnvironment env;
    env.set("PATH", (bin + ":/usr/bin:/bin").c_str());
    env.set("STUB_EXIT", nullptr);

    // Spaces, "&", "$(...)", backticks and quotes would be split or expanded if a shell saw this
    // text. The record then would not hold a count of 1 and the identical string.
    const std::string url = "https://example.test/a b?q=1&r=$(touch x);echo `id` 'quoted'";
    EXPECT_TRUE(HostServices::openURL(url));
    EXPECT_EQ(readFile(record), "1\n" + url + "\n");

    // The stub inherits this variable and exits with 3, so openURL has to wait for the child and
    // turn a nonzero status into false.
    env.set("STUB_EXIT", "3");
    EXPECT_FALSE(HostServices::openURL("https://example.test/"));
}

TEST(HostServices, openUrlFailsWithoutXdgOpenAndRefusesOptionLikeText)
{
    const std::string bin = kiln::testing::TestHome::makeTempDir("emptybin");
    ScopedEnvironment env;
    // Only the empty directory is searched, so an xdg-open installed on the machine cannot be
    // found.
    env.set("PATH", bin.c_str());
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(HostServices::openURL("https://example.test/"));
    EXPECT_NE(::testing::internal::GetCapturedStdout(), "");

    const std::string record = bin + "/ran";
    writeExecutable(bin + "/xdg-open", "#!/bin/sh\ntouch '" + record + "'\n");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(HostServices::openURL("--help"));
    EXPECT_FALSE(HostServices::openURL(""));
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::ifstream(record).good());
}

TEST(HostServices, alertGoesToStandardError)
{
    ::testing::internal::CaptureStderr();
    HostServices::showAlert("Cannot create the window", "TOLVARUN");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "alert: Cannot create the window\n  TOLVARUN\n");
}

TEST(HostServices, dpiFromPixelsAndMillimetres)
{
    // The expected value is pixels * 25.4 / millimetres as a whole number: 1280 * 25.4 / 338 is
    // about 96.2, giving 96. A zero in either field gives the default of 96, which also avoids
    // dividing by zero.
    const struct
    {
        int pixels;
        int millimetres;
        int expected;
    } cases[] = {
        {1280, 338, 96}, {2560, 344, 189}, {1920, 0, 96}, {0, 300, 96}, {1000, 254, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostServices::computeDPI(c.pixels, c.millimetres), c.expected) << c.pixels << " px / " << c.millimetres << " mm";
}
