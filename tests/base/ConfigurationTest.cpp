/*
 * Checks the key-value store of engine settings, first without a GL context and then with one.
 * Values come from three sources: those built in, those merged from a property list, and those
 * measured by gatherGPUInfo. Some also live in fields with getters of their own, so many tests
 * compare a getter with the stored value. The store is a singleton, and both fixtures destroy it
 * around each test so that no setting carries over.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstring>
#include <fstream>
#include <string>

#include "base/Configuration.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "support/GLTestFixture.h"
#include "support/PlistText.h"
#include "support/TestHome.h"

using namespace kiln;

namespace {

// Every test starts from a fresh singleton and leaves none behind.
class ConfigurationStore : public ::testing::Test
{
protected:
    void SetUp() override { Configuration::destroyInstance(); }
    // Loading a file reaches the director's dispatcher, which creates the
    // director: drop it too so later suites start without one.
    void TearDown() override
    {
        Director::destroyInstance();
        Configuration::destroyInstance();
    }

    // Writes an XML property list with the given dictionary body and returns its path.
    static std::string writePlist(const std::string& name, const std::string& body)
    {
        // Made once and shared by all tests of the run, so each file needs a name of its own; a
        // repeated name would overwrite the earlier file.
        static const std::string dir = kiln::testing::TestHome::makeTempDir("configuration");
        const std::string path = dir + "/" + name;
        kiln::testing::writePlistFile(path, body);
        return path;
    }

    static std::string metadata(const std::string& formatEntry)
    {
        return "<key>metadata</key><dict>" + formatEntry + "</dict>\n";
    }
};

} // namespace

TEST_F(ConfigurationStore, freshInstanceHoldsOnlyTheBuildSettings)
{
    Configuration* config = Configuration::getInstance();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(Configuration::sharedConfiguration(), config);

    EXPECT_EQ(config->getValue("kiln.build_type").asString(), "RELEASE");
    EXPECT_EQ(config->getValue("kiln.version").asString(), "kiln-3.10");
    EXPECT_EQ(config->getValue("kiln.compiled_with_profiler"), Value(false));
    EXPECT_EQ(config->getValue("kiln.compiled_with_gl_state_cache"), Value(true));
    EXPECT_STREQ(kilnVersion(), "kiln-3.10");

    const Value fallback("none measured");
    // Compares addresses: for a missing key the caller's own fallback comes back by reference, not
    // a copy. The fallback must therefore outlive the use of the result.
    EXPECT_EQ(&config->getValue("gl.vendor", fallback), &fallback);
    EXPECT_TRUE(config->getValue("gl.vendor").isNull());

    // The empty name is included because a plain substring search would find it in any text, yet
    // it must not count as an extension.
    for (const char* name : {"", "vertex_array_object", "GL_EXT_texture_compression_s3tc"})
        EXPECT_FALSE(config->checkForGLExtension(name)) << name;

    EXPECT_EQ(config->getMaxTextureSize(), 0);
    EXPECT_EQ(config->getMaxTextureUnits(), 0);
    EXPECT_EQ(config->getMaxModelviewStackDepth(), 0);
    EXPECT_FALSE(config->supportsNPOT());
    EXPECT_FALSE(config->supportsShareableVAO());
    EXPECT_EQ(config->getMaxSupportDirLightInShader(), 1);
    EXPECT_EQ(config->getMaxSupportPointLightInShader(), 1);
    EXPECT_EQ(config->getMaxSupportSpotLightInShader(), 1);
    EXPECT_EQ(config->getAnimate3DQuality(), 1);
}

TEST_F(ConfigurationStore, setValueReplacesAndDestroyForgets)
{
    Configuration* config = Configuration::getInstance();
    config->setValue("kiln.fps", Value(30));
    // The second value has another type, showing that a key is not bound to the type it was first
    // given.
    config->setValue("kiln.fps", Value("45"));
    EXPECT_EQ(config->getValue("kiln.fps", Value(60)).asString(), "45");

    // The measured ETC1 fact never reaches supportsETC.
    config->setValue("gl.supports_ETC1", Value(true));
    EXPECT_FALSE(config->supportsETC());

    Configuration::purgeConfiguration();
    // The fallback of 60 differs from both values set above, so getting it back proves that the
    // new instance has lost the key.
    EXPECT_EQ(Configuration::getInstance()->getValue("kiln.fps", Value(60)).asInt(), 60);
}

TEST_F(ConfigurationStore, infoListsEveryKey)
{
    Configuration* config = Configuration::getInstance();
    const std::string info = config->getInfo();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(info.rfind("\n{\n", 0), 0u) << info;
    EXPECT_NE(info.find("\tkiln.version: kiln-3.10\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\tkiln.build_type: RELEASE\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\tkiln.compiled_with_profiler: false\n"), std::string::npos) << info;
    EXPECT_EQ(info.substr(info.size() - 2), "}\n");
}

TEST_F(ConfigurationStore, configFileNeedsFormatOneAndData)
{
    const std::string data = "<key>data</key><dict><key>kiln.fps</key><integer>30</integer></dict>\n";
    // Each file breaks a single requirement: format must be 1, and metadata and data must both be
    // present as dictionaries. The last path does not exist at all.
    const std::string rejected[] = {
        writePlist("format2.plist", metadata("<key>format</key><integer>2</integer>") + data),
        writePlist("noformat.plist", metadata("") + data),
        writePlist("nometadata.plist", data),
        writePlist("metadataNotMap.plist", "<key>metadata</key><integer>1</integer>\n" + data),
        writePlist("nodata.plist", metadata("<key>format</key><integer>1</integer>")),
        writePlist("dataNotMap.plist",
                   metadata("<key>format</key><integer>1</integer>") + "<key>data</key><string>x</string>\n"),
        "/no/such/configuration.plist",
    };
    Configuration* config = Configuration::getInstance();
    const std::string before = config->getInfo();
    for (const std::string& path : rejected)
    {
        config->loadConfigFile(path);
        EXPECT_EQ(config->getInfo(), before) << path;
        // A successful load writes this key back even when the file lacks it, so a null value
        // shows that the refused load stopped before that step.
        EXPECT_TRUE(config->getValue("kiln.3d.animate_quality").isNull()) << path;
    }
}

TEST_F(ConfigurationStore, configFileAddsKeysButKeepsExistingOnes)
{
    // The format is given as the string "1" here and as an integer in other tests; both are
    // accepted.
    const std::string path = writePlist(
        "merge.plist",
        metadata("<key>format</key><string>1</string>") +
            "<key>data</key><dict>"
            "<key>kiln.version</key><string>other-1.0</string>"
            "<key>kiln.gl.projection</key><string>2d</string>"
            "<key>kiln.3d.max_point_light_in_shader</key><string>4</string>"
            "</dict>\n");
    Configuration* config = Configuration::getInstance();
    config->loadConfigFile(path);

    // The file's "other-1.0" loses to the value already there, so a file cannot override a setting
    // that exists before it is loaded.
    EXPECT_EQ(config->getValue("kiln.version").asString(), "kiln-3.10");
    EXPECT_EQ(config->getValue("kiln.gl.projection", Value("3d")).asString(), "2d");

    // The getter returns the number 4 from the field, while the store keeps the file's value as
    // the string "4".
    EXPECT_EQ(config->getMaxSupportPointLightInShader(), 4);
    EXPECT_EQ(config->getValue("kiln.3d.max_point_light_in_shader"), Value("4"));
    // Light settings the file left out are written back from the fields.
    for (const char* key : {"kiln.3d.max_dir_light_in_shader", "kiln.3d.max_spot_light_in_shader",
                            "kiln.3d.animate_quality"})
        EXPECT_EQ(config->getValue(key), Value(1)) << key;
}

TEST_F(ConfigurationStore, mergedFileIsAnnouncedThroughTheDirectorsDispatcher)
{
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    // Saved so that the test can switch the dispatcher on for itself and leave it as it was found.
    const bool wasEnabled = dispatcher->isEnabled();
    dispatcher->setEnabled(true);
    int announced = 0;
    EventListenerCustom* listener = dispatcher->addCustomEventListener(
        Configuration::CONFIG_FILE_LOADED, [&announced](EventCustom*) { ++announced; });

    Configuration* config = Configuration::getInstance();
    config->loadConfigFile(writePlist("unannounced.plist", metadata("<key>format</key><integer>2</integer>")));
    EXPECT_EQ(announced, 0) << "a refused file is not announced";
    // An empty data dictionary is enough: the file adds no keys of its own, yet it counts as
    // merged.
    config->loadConfigFile(writePlist("announced.plist", metadata("<key>format</key><integer>1</integer>") +
                                                             "<key>data</key><dict></dict>\n"));
    EXPECT_EQ(announced, 1);

    // The listener's callback refers to the local counter, so it is removed before that counter
    // goes out of scope.
    dispatcher->removeEventListener(listener);
    dispatcher->setEnabled(wasEnabled);
}

class GLConfiguration : public kiln::testing::GLTestFixture
{
protected:
    void SetUp() override
    {
        GLTestFixture::SetUp();
        // Comes after the base set-up, so that anything stored while the context was being made is
        // dropped too.
        Configuration::destroyInstance();
    }
    void TearDown() override
    {
        Configuration::destroyInstance();
        GLTestFixture::TearDown();
    }
};

TEST_F(GLConfiguration, gatherGPUInfoStoresConsistentFacts)
{
    Configuration* config = Configuration::getInstance();
    config->gatherGPUInfo();

    for (const char* key : {"gl.vendor", "gl.renderer", "gl.version"})
    {
        EXPECT_EQ(config->getValue(key).getType(), Value::Type::STRING) << key;
        EXPECT_FALSE(config->getValue(key).asString().empty()) << key;
    }
    // The stored text must be exactly what the driver reports for the current context.
    EXPECT_EQ(config->getValue("gl.version").asString(), reinterpret_cast<const char*>(glGetString(GL_VERSION)));

    GLint maxTextureSize = 0;
    // Asks GL directly, so the getter and the stored value are compared with an independent
    // reading and not just with each other.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    EXPECT_GT(config->getMaxTextureSize(), 0);
    EXPECT_EQ(config->getMaxTextureSize(), maxTextureSize);
    EXPECT_EQ(config->getValue("gl.max_texture_size"), Value(maxTextureSize));
    EXPECT_GT(config->getMaxTextureUnits(), 0);
    EXPECT_EQ(config->getValue("gl.max_texture_units"), Value(config->getMaxTextureUnits()));

    struct Fact
    {
        const char* key;
        bool measured;
    };
    // Pairs each stored key with the answer its getter gives now. The ETC1 row asks for the
    // extension by name, because supportsETC does not follow the stored fact.
    const Fact facts[] = {
        {"gl.supports_S3TC", config->supportsS3TC()},
        {"gl.supports_ATITC", config->supportsATITC()},
        {"gl.supports_PVRTC", config->supportsPVRTC()},
        {"gl.supports_NPOT", config->supportsNPOT()},
        {"gl.supports_BGRA8888", config->supportsBGRA8888()},
        {"gl.supports_discard_framebuffer", config->supportsDiscardFramebuffer()},
        {"gl.supports_vertex_array_object", config->supportsShareableVAO()},
        {"gl.supports_ETC1", config->checkForGLExtension("GL_OES_compressed_ETC1_RGB8_texture")},
    };
    for (const Fact& fact : facts)
    {
        // The type is checked on its own, so that a value merely convertible to a boolean does not
        // pass.
        EXPECT_EQ(config->getValue(fact.key).getType(), Value::Type::BOOLEAN) << fact.key;
        EXPECT_EQ(config->getValue(fact.key).asBool(), fact.measured) << fact.key;
    }
    EXPECT_TRUE(config->supportsNPOT());
    EXPECT_FALSE(config->supportsETC());
    // Gathering must not leave an error behind, or a later and unrelated GL check would report it.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLConfiguration, extensionSearchIsAPlainSubstringSearch)
{
    Configuration* config = Configuration::getInstance();
    config->gatherGPUInfo();
    // A core context returns null for this query, so the comparison below needs a compatibility
    // context.
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_NE(extensions, nullptr) << "the test context is a compatibility context";

    EXPECT_TRUE(config->supportsShareableVAO()) << "expected the vertex-array-object extension";
    // Repeats the search by hand on the driver's own string; both must agree whatever the driver
    // offers.
    EXPECT_EQ(config->supportsShareableVAO(), std::strstr(extensions, "vertex_array_object") != nullptr);
    EXPECT_TRUE(config->checkForGLExtension("GL_ARB_vertex_array_object"));

    // The first extension's name cut short still matches.
    const std::string first(extensions, std::strcspn(extensions, " "));
    // With at least five characters, cutting off two below still leaves three to search for.
    ASSERT_GT(first.size(), 4u);
    EXPECT_TRUE(config->checkForGLExtension(first));
    EXPECT_TRUE(config->checkForGLExtension(first.substr(0, first.size() - 2)));
    EXPECT_FALSE(config->checkForGLExtension("GL_KILN_no_such_extension"));
}

TEST_F(GLConfiguration, contextWithoutExtensionStringFindsNoExtension)
{
    // With no context current GL answers every string query with null, as a
    // core context does for the extension string.
    GLFWwindow* current = glfwGetCurrentContext();
    // Detached only while the facts are gathered. The context is made current again right
    // afterwards, since the fixture's tear-down still follows.
    glfwMakeContextCurrent(nullptr);
    Configuration* config = Configuration::getInstance();
    config->gatherGPUInfo();
    glfwMakeContextCurrent(current);

    EXPECT_FALSE(config->checkForGLExtension("vertex_array_object"));
    EXPECT_FALSE(config->supportsShareableVAO());
    EXPECT_EQ(config->getValue("gl.supports_vertex_array_object"), Value(false));
    // The null answer is stored as an empty string, so the key exists and differs from the null
    // value of a key that was never gathered.
    EXPECT_EQ(config->getValue("gl.vendor"), Value(""));
    // This holds without any GL answer, yet it is false on a fresh instance, so gathering itself
    // sets it.
    EXPECT_TRUE(config->supportsNPOT());
}
