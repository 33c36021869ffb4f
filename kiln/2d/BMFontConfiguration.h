#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Map.h"
#include "base/Ref.h"
#include "math/Rect.h"

namespace kiln {

// One character of a bitmap font, in pixels of the page image.
struct _BMFontDef
{
    unsigned int charID = 0;
    Rect rect;
    int16_t xOffset = 0;
    int16_t yOffset = 0;
    int16_t xAdvance = 0;
};

struct _BMFontPadding
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A parsed bitmap-font description (text or binary form): the characters,
// the line height, the kerning pairs and the page image.
class BMFontConfiguration : public Ref
{
public:
    static BMFontConfiguration* create(const std::string& fntFile);

    BMFontConfiguration();
    ~BMFontConfiguration() override;

    bool initWithFNTfile(const std::string& fntFile);

    // The character set of the parsed file, or null when it could not be
    // read. Owned by the configuration.
    std::set<unsigned int>* parseConfigFile(const std::string& controlFile);

    std::set<unsigned int>* getCharacterSet() const { return _characterSet; }

    std::string description() const;

    // The definition of a character id, or null.
    const _BMFontDef* getFontDef(unsigned int charID) const;
    // Definitions in the order the file gave them.
    const std::vector<_BMFontDef>& getFontDefs() const { return _fontDefs; }

    // Kerning key: first × 65536 + second, in unsigned 32-bit arithmetic.
    static unsigned int kerningKey(unsigned int first, unsigned int second) { return first * 65536u + second; }

    std::vector<_BMFontDef> _fontDefs;
    std::unordered_map<unsigned int, size_t> _fontDefDictionary;
    int _commonHeight = 0;
    _BMFontPadding _padding;
    std::string _atlasName;
    std::unordered_map<unsigned int, int> _kerningDictionary;
    std::set<unsigned int>* _characterSet = nullptr;
    int _fontSize = 0;

private:
    std::set<unsigned int>* parseTextConfigFile(const unsigned char* data, size_t size,
                                                const std::string& controlFile);
    std::set<unsigned int>* parseBinaryConfigFile(const unsigned char* data, size_t size,
                                                  const std::string& controlFile);

    void parseInfoLine(const std::string& line);
    void parseCommonLine(const std::string& line);
    void parseImageFileName(const std::string& line, const std::string& fntFile);
    void parseCharacterDefinition(const std::string& line);
    void parseKerningEntry(const std::string& line);

    void addFontDef(const _BMFontDef& def);
    void purgeTables();
};

// Parsed configurations by path, created on first use; entries retained.
extern Map<std::string, BMFontConfiguration*>* s_configurations;

// The cached configuration of the path, or a new one added to the cache.
BMFontConfiguration* FNTConfigLoadFile(const std::string& fntFile);

} // namespace kiln
