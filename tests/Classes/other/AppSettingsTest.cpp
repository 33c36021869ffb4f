/*
 * Checks how AppSettings::load() settles three addresses from built-in defaults, a settings.plist
 * file and environment variables. Each test prepares the file or the variables first, calls
 * load(), then reads the result through g_sAPIPath, g_pVitrelURL and getMakerURL(). Those results
 * and the environment belong to the whole process, so the fixture clears them around each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "other/AppSettings.h"
#include "platform/linux/DefaultsStore.h"
#include "support/PlistText.h"
#include "support/TestHome.h"

namespace {

// SetUp and TearDown both walk this list; a variable missing from it could leak in from the shell
// or from one test into the next.
const char* const kVariables[] = {AppSettings::kAPIPathVariable, AppSettings::kVitrelURLVariable,
                                  AppSettings::kMakerURLVariable};

// Settings read from a scratch folder that holds the preferences file, with
// none of the override variables set.
class AppSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : kVariables)
            unsetenv(name);
        _folder = kiln::testing::TestHome::makeTempDir("settings");
        // load() looks for settings.plist beside the preferences file, so moving that path also
        // points it at the scratch folder.
        kiln::DefaultsStore::setFilePath(_folder + "/defaults.plist");
    }

    void TearDown() override
    {
        for (const char* name : kVariables)
            unsetenv(name);
        kiln::DefaultsStore::setFilePath("");
        // Comes last, after the variables and the path are reset, so that this test's addresses
        // don't stay in the globals.
        AppSettings::load();
    }

    void writeSettings(const std::string& body) { kiln::testing::writePlistFile(_folder + "/settings.plist", body); }

    std::string _folder;
};

TEST_F(AppSettingsTest, withoutFileOrVariablesTheDefaultsHold)
{
    AppSettings::load();
    EXPECT_EQ(AppSettings::getFilePath(), _folder + "/settings.plist");
    EXPECT_EQ(g_sAPIPath, "https://vitrel.example/api/");
    ASSERT_NE(g_pVitrelURL, nullptr);
    EXPECT_STREQ(g_pVitrelURL, "https://vitrel.example/app");
    EXPECT_EQ(AppSettings::getMakerURL(), "https://qo.example/");
}

TEST_F(AppSettingsTest, fileBesideThePreferencesSetsAllThree)
{
    writeSettings("<key>APIPath</key><string>https://posts.test/v2</string>"
                  "<key>VitrelURL</key><string>http://app.test/get</string>"
                  "<key>MakerURL</key><string>https://maker.test/</string>");
    AppSettings::load();
    // The missing slash is added, so endpoint names can be appended.
    EXPECT_EQ(g_sAPIPath, "https://posts.test/v2/");
    EXPECT_STREQ(g_pVitrelURL, "http://app.test/get");
    EXPECT_EQ(AppSettings::getMakerURL(), "https://maker.test/");
}

TEST_F(AppSettingsTest, variablesWinOverTheFile)
{
    writeSettings("<key>APIPath</key><string>https://file.test/</string>"
                  "<key>MakerURL</key><string>https://maker-file.test/</string>");
    setenv(AppSettings::kAPIPathVariable, "http://127.0.0.1:8080/api/", 1);
    setenv(AppSettings::kMakerURLVariable, "https://maker-env.test/", 1);
    AppSettings::load();
    EXPECT_EQ(g_sAPIPath, "http://127.0.0.1:8080/api/");
    EXPECT_EQ(AppSettings::getMakerURL(), "https://maker-env.test/");
}

TEST_F(AppSettingsTest, anEmptyCompanionLinkLeavesItUnset)
{
    // An empty string is not the same as a missing key: without the key the default link holds,
    // with an empty one the pointer becomes null.
    writeSettings("<key>VitrelURL</key><string></string>");
    AppSettings::load();
    EXPECT_EQ(g_pVitrelURL, nullptr);

    // A later load with the variable set brings it back.
    setenv(AppSettings::kVitrelURLVariable, "https://app.test/", 1);
    AppSettings::load();
    ASSERT_NE(g_pVitrelURL, nullptr);
    EXPECT_STREQ(g_pVitrelURL, "https://app.test/");
}

TEST_F(AppSettingsTest, badValuesAreRefusedAndTheEarlierValueStays)
{
    // Gives each setting a different fallback: the API path has a good file value, the maker
    // address an integer that is refused in favour of the default, and the companion link no entry
    // at all.
    writeSettings("<key>APIPath</key><string>https://file.test/api/</string>"
                  "<key>MakerURL</key><integer>7</integer>");
    const char* badAddresses[] = {"", "vitrel.example/api/", "ftp://file.test/", "file:///etc/passwd",
                                  "https:///nohost/", "https://a b.test/", "javascript:alert(1)"};
    for (const char* bad : badAddresses)
    {
        SCOPED_TRACE(bad);
        setenv(AppSettings::kAPIPathVariable, bad, 1);
        setenv(AppSettings::kMakerURLVariable, bad, 1);
        // Since an empty companion link can mean "unset", the empty case uses "x" here, which has
        // no scheme and must be refused.
        setenv(AppSettings::kVitrelURLVariable, *bad ? bad : "x", 1);
        AppSettings::load();
        EXPECT_EQ(g_sAPIPath, "https://file.test/api/");
        EXPECT_EQ(AppSettings::getMakerURL(), "https://qo.example/");
        EXPECT_STREQ(g_pVitrelURL, "https://vitrel.example/app");
    }
}

TEST_F(AppSettingsTest, anAPIPathTakesNoQueryOrFragment)
{
    // Endpoint names are appended to the base address.
    for (const char* bad : {"https://q.test/api?x=1", "https://q.test/api#top", "https://q.test/?x=/"})
    {
        SCOPED_TRACE(bad);
        setenv(AppSettings::kAPIPathVariable, bad, 1);
        AppSettings::load();
        EXPECT_EQ(g_sAPIPath, AppSettings::kDefaultAPIPath);
    }
    // A page address may have one.
    setenv(AppSettings::kMakerURLVariable, "https://q.test/page?lang=en", 1);
    AppSettings::load();
    // Unlike the API path, this address comes back unchanged, with no slash added.
    EXPECT_EQ(AppSettings::getMakerURL(), "https://q.test/page?lang=en");
}

TEST_F(AppSettingsTest, aFileThatIsNoDictionaryKeepsTheDefaults)
{
    kiln::testing::writePlistFile(_folder + "/settings.plist", "<key>APIPath</key>");
    AppSettings::load();
    EXPECT_EQ(g_sAPIPath, AppSettings::kDefaultAPIPath);
}

} // namespace
