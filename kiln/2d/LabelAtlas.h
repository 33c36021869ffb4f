#pragma once

#include <string>

#include "2d/AtlasNode.h"
#include "base/LabelProtocol.h"

namespace kiln {

// Fixed-width text from a grid image: each byte of the string picks one cell,
// counted from the first character code, and the cells sit side by side. No
// layout, wrapping or kerning: the cheap text of the engine.
class LabelAtlas : public AtlasNode, public LabelProtocol
{
public:
    // Uninitialised: the caller initialises it before use.
    static LabelAtlas* create();
    static LabelAtlas* create(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                              int startCharMap);
    // Always a label, even when the image cannot be used; it then stays empty.
    static LabelAtlas* create(const std::string& text, const std::string& fntFile);

    LabelAtlas();

    bool initWithString(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                        int startCharMap);
    bool initWithString(const std::string& text, const std::string& fntFile);
    bool initWithString(const std::string& text, Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);

    void setString(const std::string& label) override;
    const std::string& getString() const override { return _string; }

    void updateAtlasValues() override;
    std::string getDescription() const override;

protected:
    void updateColor() override;

    std::string _string;
    int _mapStartChar;
};

} // namespace kiln
