/*
 * Keeps one shared record of build facts, graphics limits and tunable settings. Values sit in a
 * string-keyed dictionary for generic lookup, and some also in typed fields behind getters.
 * getInstance fills in the build facts; gatherGPUInfo has to run later, with a current GL context,
 * and until then the limits read 0 and the support flags false. loadConfigFile merges a file's
 * settings into the dictionary, copies four of them into fields and announces the result with an
 * event.
 */
#include "base/Configuration.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <new>

#include "base/Macros.h"

#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "platform/FileUtils.h"

namespace kiln {

const char* Configuration::CONFIG_FILE_LOADED = "config_file_loaded";

Configuration* Configuration::s_sharedConfiguration = nullptr;

namespace {

// glGetString returns unsigned bytes; the cast gives the char pointer that strstr needs. The
// result is null when the query fails.
const char* glText(GLenum name)
{
    return reinterpret_cast<const char*>(glGetString(name));
}

// The settings a configuration file may set that also live in fields.
struct LightSetting
{
    const char* key;
    // A pointer to member, so one loop can read or write whichever int field belongs to the key.
    int Configuration::*field;
};

} // namespace

const char* kilnVersion()
{
    return "kiln-3.10";
}

Configuration::Configuration()
    : _maxTextureSize(0)
    , _maxModelviewStackDepth(0)
    , _supportsPVRTC(false)
    , _supportsETC1(false)
    , _supportsS3TC(false)
    , _supportsATITC(false)
    , _supportsNPOT(false)
    , _supportsBGRA8888(false)
    , _supportsDiscardFramebuffer(false)
    , _supportsShareableVAO(false)
    , _maxTextureUnits(0)
    , _glExtensions(nullptr)
    , _maxDirLightInShader(1)
    , _maxPointLightInShader(1)
    , _maxSpotLightInShader(1)
    , _animate3DQuality(1)
    , _loadedEvent(new (std::nothrow) EventCustom(CONFIG_FILE_LOADED))
{
}

Configuration::~Configuration()
{
    // The event can be null, as its allocation reports failure that way instead of throwing.
    KL_SAFE_RELEASE(_loadedEvent);
}

Configuration* Configuration::getInstance()
{
    if (s_sharedConfiguration == nullptr)
    {
        s_sharedConfiguration = new (std::nothrow) Configuration();
        if (s_sharedConfiguration != nullptr)
            s_sharedConfiguration->init();
    }
    return s_sharedConfiguration;
}

void Configuration::destroyInstance()
{
    if (s_sharedConfiguration != nullptr)
    {
        Configuration* instance = s_sharedConfiguration;
        // Cleared before the release, so a getInstance call made while the old object is being
        // destroyed does not return it. Using release instead of delete leaves the object to
        // anyone who retained it.
        s_sharedConfiguration = nullptr;
        instance->release();
    }
}

Configuration* Configuration::sharedConfiguration()
{
    return getInstance();
}

void Configuration::purgeConfiguration()
{
    destroyInstance();
}

bool Configuration::init()
{
    _valueDict["kiln.version"] = Value(kilnVersion());
    _valueDict["kiln.compiled_with_profiler"] = Value(false);
    _valueDict["kiln.compiled_with_gl_state_cache"] = Value(true);
    _valueDict["kiln.build_type"] = Value("RELEASE");
    return true;
}

void Configuration::gatherGPUInfo()
{
    // Value turns a null text (no current context) into the empty string.
    _valueDict["gl.vendor"] = Value(glText(GL_VENDOR));
    _valueDict["gl.renderer"] = Value(glText(GL_RENDERER));
    _valueDict["gl.version"] = Value(glText(GL_VERSION));

    // Keeps GL's own pointer without copying the text. This must come before the extension checks
    // below, which search it.
    _glExtensions = glText(GL_EXTENSIONS);
    if (_glExtensions == nullptr)
    {
        // A core-profile context has no extension string and flags the
        // query as an invalid enum; drop that error so it is not blamed on
        // the next caller of glGetError.
        glGetError();
    }

    // A failed query leaves the field unchanged, so on a first gather it stays 0.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &_maxTextureSize);
    _valueDict["gl.max_texture_size"] = Value(_maxTextureSize);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &_maxTextureUnits);
    _valueDict["gl.max_texture_units"] = Value(_maxTextureUnits);

    _supportsETC1 = checkForGLExtension("GL_OES_compressed_ETC1_RGB8_texture");
    _valueDict["gl.supports_ETC1"] = Value(_supportsETC1);
    _supportsS3TC = checkForGLExtension("GL_EXT_texture_compression_s3tc");
    _valueDict["gl.supports_S3TC"] = Value(_supportsS3TC);
    _supportsATITC = checkForGLExtension("GL_AMD_compressed_ATC_texture");
    _valueDict["gl.supports_ATITC"] = Value(_supportsATITC);
    _supportsPVRTC = checkForGLExtension("GL_IMG_texture_compression_pvrtc");
    _valueDict["gl.supports_PVRTC"] = Value(_supportsPVRTC);
    // Not queried: the flag is set whatever the context reports.
    _supportsNPOT = true;
    _valueDict["gl.supports_NPOT"] = Value(_supportsNPOT);
    _supportsBGRA8888 = checkForGLExtension("GL_IMG_texture_format_BGRA888");
    _valueDict["gl.supports_BGRA8888"] = Value(_supportsBGRA8888);
    _supportsDiscardFramebuffer = checkForGLExtension("GL_EXT_discard_framebuffer");
    _valueDict["gl.supports_discard_framebuffer"] = Value(_supportsDiscardFramebuffer);
    // Matches both the Apple and the ARB vertex-array-object extensions.
    _supportsShareableVAO = checkForGLExtension("vertex_array_object");
    _valueDict["gl.supports_vertex_array_object"] = Value(_supportsShareableVAO);
}

bool Configuration::checkForGLExtension(const std::string& searchName) const
{
    // A plain substring search, so a name that is part of a longer extension name matches that one
    // too. Without an extension string the answer is false for every name.
    return _glExtensions != nullptr && std::strstr(_glExtensions, searchName.c_str()) != nullptr;
}

int Configuration::getMaxTextureSize() const
{
    return _maxTextureSize;
}

int Configuration::getMaxModelviewStackDepth() const
{
    return _maxModelviewStackDepth;
}

int Configuration::getMaxTextureUnits() const
{
    return _maxTextureUnits;
}

bool Configuration::supportsNPOT() const
{
    return _supportsNPOT;
}

bool Configuration::supportsPVRTC() const
{
    return _supportsPVRTC;
}

bool Configuration::supportsETC() const
{
    return false;
}

bool Configuration::supportsS3TC() const
{
    return _supportsS3TC;
}

bool Configuration::supportsATITC() const
{
    return _supportsATITC;
}

bool Configuration::supportsBGRA8888() const
{
    return _supportsBGRA8888;
}

bool Configuration::supportsDiscardFramebuffer() const
{
    return _supportsDiscardFramebuffer;
}

bool Configuration::supportsShareableVAO() const
{
    return _supportsShareableVAO;
}

int Configuration::getMaxSupportDirLightInShader() const
{
    return _maxDirLightInShader;
}

int Configuration::getMaxSupportPointLightInShader() const
{
    return _maxPointLightInShader;
}

int Configuration::getMaxSupportSpotLightInShader() const
{
    return _maxSpotLightInShader;
}

int Configuration::getAnimate3DQuality() const
{
    return _animate3DQuality;
}

const Value& Configuration::getValue(const std::string& key, const Value& defaultValue) const
{
    auto found = _valueDict.find(key);
    // The result refers either into the dictionary or to the caller's own defaultValue, so a
    // temporary passed as the default must outlive every use of the result.
    return found != _valueDict.end() ? found->second : defaultValue;
}

void Configuration::setValue(const std::string& key, const Value& value)
{
    // Changes the dictionary alone. The getters for light counts and animation quality keep their
    // old numbers until loadConfigFile next accepts a file and copies the entries over.
    _valueDict[key] = value;
}

std::string Configuration::getInfo() const
{
    return Value(_valueDict).getDescription();
}

// The root needs a metadata map whose format is 1 and a data map. Anything else returns early,
// leaving dictionary and fields as they were and sending no event.
void Configuration::loadConfigFile(const std::string& filename)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    if (fileUtils == nullptr)
        return;
    const ValueMap root = fileUtils->getValueMapFromFile(filename);

    auto metadata = root.find("metadata");
    if (metadata == root.end() || metadata->second.getType() != Value::Type::MAP)
        return;
    const ValueMap& metadataMap = metadata->second.asValueMap();
    auto format = metadataMap.find("format");
    if (format == metadataMap.end() || format->second.asInt() != 1)
        return;

    auto data = root.find("data");
    if (data == root.end() || data->second.getType() != Value::Type::MAP)
        return;

    // Settings already present win: a file only fills in what is missing.
    for (const auto& entry : data->second.asValueMap())
        _valueDict.emplace(entry.first, entry.second);

    static const LightSetting kFieldSettings[] = {
        {"kiln.3d.max_dir_light_in_shader", &Configuration::_maxDirLightInShader},
        {"kiln.3d.max_point_light_in_shader", &Configuration::_maxPointLightInShader},
        {"kiln.3d.max_spot_light_in_shader", &Configuration::_maxSpotLightInShader},
        {"kiln.3d.animate_quality", &Configuration::_animate3DQuality},
    };
    // Brings fields and dictionary into step, with the dictionary winning. If setValue stored 2
    // for the animation quality and the file says 3, the merge keeps 2 and the field becomes 2. A
    // key found in neither place gets the field's current number, 1 at first. After one accepted
    // file all four keys therefore exist, and later files cannot change them.
    for (const LightSetting& setting : kFieldSettings)
    {
        auto stored = _valueDict.find(setting.key);
        if (stored != _valueDict.end())
            this->*setting.field = stored->second.asInt();
        else
            _valueDict[setting.key] = Value(this->*setting.field);
    }

    // Sent last, so listeners already see the merged dictionary and the updated fields.
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    if (dispatcher && _loadedEvent)
        dispatcher->dispatchEvent(_loadedEvent);
}

} // namespace kiln
