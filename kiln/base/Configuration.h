#pragma once

#include <string>

#include "base/Ref.h"
#include "base/Value.h"

namespace kiln {

class EventCustom;

// The engine's settings (string keys to Values) and the capabilities of the
// OpenGL implementation, measured once when the director gets its GL view.
class Configuration : public Ref
{
public:
    // Name of the event sent when a configuration file has been merged.
    static const char* CONFIG_FILE_LOADED;

    static Configuration* getInstance();
    static void destroyInstance();
    // Older names of getInstance and destroyInstance.
    static Configuration* sharedConfiguration();
    static void purgeConfiguration();

    ~Configuration() override;

    bool init();

    // Reads the GL strings, limits and extensions; needs a current context.
    void gatherGPUInfo();
    // Plain substring search of the extension string, so a prefix of a
    // longer extension's name also matches. False before gatherGPUInfo.
    bool checkForGLExtension(const std::string& searchName) const;

    int getMaxTextureSize() const;
    // Never measured: always 0.
    int getMaxModelviewStackDepth() const;
    int getMaxTextureUnits() const;
    bool supportsNPOT() const;
    bool supportsPVRTC() const;
    // Always false: ETC1 images are decoded on the CPU. The measured fact is
    // under "gl.supports_ETC1".
    bool supportsETC() const;
    bool supportsS3TC() const;
    bool supportsATITC() const;
    bool supportsBGRA8888() const;
    bool supportsDiscardFramebuffer() const;
    bool supportsShareableVAO() const;

    int getMaxSupportDirLightInShader() const;
    int getMaxSupportPointLightInShader() const;
    int getMaxSupportSpotLightInShader() const;
    int getAnimate3DQuality() const;

    // The stored value, or defaultValue when the key is absent.
    const Value& getValue(const std::string& key, const Value& defaultValue = Value::Null) const;
    void setValue(const std::string& key, const Value& value);

    // The whole dictionary as Value::getDescription text.
    std::string getInfo() const;

    // Adds the "data" settings of a property-list file whose "metadata" has
    // "format" 1. Keys already set keep their values.
    void loadConfigFile(const std::string& filename);

private:
    // Lets tests state GPU capabilities without a GL context.
    friend struct ConfigurationTestAccess;

    Configuration();

    static Configuration* s_sharedConfiguration;

    int _maxTextureSize;
    int _maxModelviewStackDepth;
    bool _supportsPVRTC;
    bool _supportsETC1;
    bool _supportsS3TC;
    bool _supportsATITC;
    bool _supportsNPOT;
    bool _supportsBGRA8888;
    bool _supportsDiscardFramebuffer;
    bool _supportsShareableVAO;
    int _maxTextureUnits;
    // Owned by GL, valid while the context lives; null until measured or
    // when the context offers no extension string.
    const char* _glExtensions;
    int _maxDirLightInShader;
    int _maxPointLightInShader;
    int _maxSpotLightInShader;
    int _animate3DQuality;

    ValueMap _valueDict;
    // Sent through the director's event dispatcher after a file is merged.
    EventCustom* _loadedEvent;
};

// The engine's version text.
const char* kilnVersion();

} // namespace kiln
