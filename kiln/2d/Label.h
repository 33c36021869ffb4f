#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "2d/FontAtlasCache.h"
#include "2d/Node.h"
#include "2d/SpriteBatchNode.h"
#include "base/BlendProtocol.h"
#include "base/LabelProtocol.h"
#include "base/Types.h"
#include "base/Vector.h"
#include "math/Mat4.h"
#include "math/Rect.h"
#include "math/Size.h"
#include "math/Vec2.h"
#include "renderer/CustomCommand.h"
#include "renderer/QuadCommand.h"

namespace kiln {

class EventCustom;
class EventListenerCustom;
class FontAtlas;
class GLProgram;
class LabelLetter;
class Sprite;
class Texture2D;

typedef _ttfConfig TTFConfig;

enum class LabelEffect
{
    NORMAL = 0,
    OUTLINE = 1,
    SHADOW = 2,
    GLOW = 3,
    // Only as an argument of disableEffect.
    ALL = 4,
};

// The engine's text node. A TrueType, bitmap-font or character-map label lays
// its text out letter by letter from a font atlas and keeps one quad per
// visible letter in the texture atlas of a batch node per atlas page; a
// system-font label shows one sprite whose texture the platform rendered from
// the whole text. Every change only marks the content dirty; the layout runs
// at the next visit or query that needs it.
class Label : public Node, public LabelProtocol, public BlendProtocol
{
public:
    enum class LabelType
    {
        TTF = 0,
        BMFONT = 1,
        CHARMAP = 2,
        STRING_TEXTURE = 3,
    };

    enum class Overflow
    {
        NONE = 0,
        // Letters whose centre leaves the box are not drawn.
        CLAMP = 1,
        // The font gets smaller until the text fits the box.
        SHRINK = 2,
        // The box's height follows the text.
        RESIZE_HEIGHT = 3,
    };

    // One entry per UTF-16 unit of the laid-out text.
    struct LetterInfo
    {
        char16_t utf16Char;
        // The letter has a definition and is drawn.
        bool valid;
        // Points: the top-left corner of the letter before alignment offsets.
        float positionX;
        float positionY;
        // The letter's quad in its page's texture atlas.
        int atlasIndex;
        int lineIndex;
    };

    // Creation. Every creator returns an autoreleased label or null.
    static Label* create();
    // A TrueType label when the font names an existing file, else a
    // system-font label with that font name.
    static Label* create(const std::string& text, const std::string& font, float fontSize,
                         const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::LEFT,
                         TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                       const Size& dimensions = Size::ZERO,
                                       TextHAlignment hAlignment = TextHAlignment::LEFT,
                                       TextVAlignment vAlignment = TextVAlignment::TOP);
    // Null when the file does not exist; an empty system-font label when its
    // atlas cannot be built.
    static Label* createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                                const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::LEFT,
                                TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* createWithTTF(const TTFConfig& ttfConfig, const std::string& text,
                                TextHAlignment hAlignment = TextHAlignment::LEFT, int maxLineWidth = 0);
    // The image offset is in pixels.
    static Label* createWithBMFont(const std::string& bmfontPath, const std::string& text,
                                   TextHAlignment hAlignment = TextHAlignment::LEFT, int maxLineWidth = 0,
                                   const Vec2& imageOffset = Vec2::ZERO);
    static Label* createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    static Label* createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static Label* createWithCharMap(const std::string& plistFile);

    // Font sources. A source that cannot be built resets the label to an
    // empty system-font label and answers false.
    virtual bool setTTFConfig(const TTFConfig& ttfConfig);
    virtual const TTFConfig& getTTFConfig() const { return _fontConfig; }
    // A font size of 0 takes the font's own size; a negative one keeps the
    // size in use.
    virtual bool setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset = Vec2::ZERO,
                                   float fontSize = 0);
    const std::string& getBMFontFilePath() const { return _bmFontPath; }
    virtual bool setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(const std::string& plistFile);
    virtual void setSystemFontName(const std::string& systemFont);
    virtual const std::string& getSystemFontName() const { return _systemFont; }
    virtual void setSystemFontSize(float fontSize);
    virtual float getSystemFontSize() const { return _systemFontSize; }
    virtual void requestSystemFontRefresh() { _systemFontDirty = true; }
    // Takes over one cache reference on the atlas; the reference on an atlas
    // already held is returned at once.
    virtual void setFontAtlas(FontAtlas* atlas, bool distanceFieldEnabled = false, bool useA8Shader = false);

    // Text and colour.
    void setString(const std::string& text) override;
    const std::string& getString() const override { return _utf8Text; }
    virtual void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return _textColor; }

    // Effects.
    virtual void enableShadow(const Color4B& shadowColor = Color4B::BLACK, const Size& offset = Size(2, -2),
                              int blurRadius = 0);
    virtual void enableOutline(const Color4B& outlineColor, int outlineSize = -1);
    virtual void enableGlow(const Color4B& glowColor);
    virtual void disableEffect();
    virtual void disableEffect(LabelEffect effect);
    LabelEffect getLabelEffectType() const { return _currLabelEffect; }
    const Color4F& getEffectColor() const { return _effectColorF; }
    bool isShadowEnabled() const { return _shadowEnabled; }
    const Size& getShadowOffset() const { return _shadowOffset; }
    Color4F getShadowColor() const { return _shadowColor4F; }

    // Rebuilds the layout and quads, or the system-font sprites.
    virtual void updateContent();

    // The sprite through which one letter of an atlas label is moved,
    // coloured or animated; null for system-font labels, past the text and
    // for letters without a definition.
    virtual Sprite* getLetter(int letterIndex);

    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) override;

    // System-font settings from a definition; its stroke is not used.
    virtual void setFontDefinition(const FontDefinition& textDefinition);

    // Layout. Each setter marks the content dirty only when the value changes.
    void setDimensions(float width, float height);
    const Size& getDimensions() const { return _labelDimensions; }
    // Takes effect only while the label has no width of its own.
    void setMaxLineWidth(float maxLineWidth);
    float getMaxLineWidth() const { return _maxLineWidth; }
    void setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment);
    TextHAlignment getHorizontalAlignment() const { return _hAlignment; }
    TextVAlignment getVerticalAlignment() const { return _vAlignment; }
    // Breaks lines anywhere instead of at word ends.
    void setLineBreakWithoutSpace(bool breakWithoutSpace);
    void setLineHeight(float height);
    // 0 for a system-font label.
    float getLineHeight() const;
    void setLineSpacing(float height);
    float getLineSpacing() const { return _lineSpacing; }
    void setAdditionalKerning(float space);
    float getAdditionalKerning() const { return _additionalKerning; }
    void enableWrap(bool enable);
    bool isWrapEnabled() const { return _enableWrap; }
    void setOverflow(Overflow overflow);
    Overflow getOverflow() const { return _overflow; }
    void setBMFontSize(float fontSize);
    float getBMFontSize() const { return _bmFontSize; }
    int getStringNumLines();
    int getStringLength();

    LabelType getLabelType() const { return _currentLabelType; }
    FontAtlas* getFontAtlas() const { return _fontAtlas; }

    // Node.
    std::string getDescription() const override;
    void setGlobalZOrder(float globalZOrder) override;
    const Size& getContentSize() const override;
    Rect getBoundingBox() const override;
    using Node::removeChild;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::draw;
    using Node::visit;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;

    bool initWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                     const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::LEFT,
                     TextVAlignment vAlignment = TextVAlignment::TOP);
    bool initWithTTF(const TTFConfig& ttfConfig, const std::string& text,
                     TextHAlignment hAlignment = TextHAlignment::LEFT, int maxLineWidth = 0);

    Label(TextHAlignment hAlignment = TextHAlignment::LEFT, TextVAlignment vAlignment = TextVAlignment::TOP);
    ~Label() override;

protected:
    // True when the layout is complete; false only when a horizontal shrink
    // already laid the text out again at a smaller size.
    virtual bool alignText();
    virtual void updateShaderProgram();
    void updateColor() override;

    // Back to an empty system-font label.
    void reset();
    bool setTTFConfigInternal(const TTFConfig& ttfConfig);
    float getRenderingFontSize() const;
    void restoreFontSize();
    void rescaleWithOriginalFontSize();
    void scaleFontSizeDown(float fontSize);
    // Returns the atlas's reference and forgets the batch nodes drawn from it.
    void releaseFontAtlas();
    void clearBatchNodes();

    // Layout steps.
    void computeHorizontalKernings(const std::u16string& text);
    void updateBMFontScale();
    void computeStringNumLines();
    // Length of the token that starts at the index, in UTF-16 units.
    typedef std::function<int(const std::u16string& text, int startIndex, int textLength)> TokenLength;
    bool multilineTextWrap(const TokenLength& tokenLength);
    bool multilineTextWrapByWord();
    bool multilineTextWrapByChar();
    void wrapText();
    void computeAlignmentOffset();
    bool updateQuads();
    void updateLabelLetters();
    void shrinkLabelToContentSize(const std::function<bool(void)>& lambda);
    bool isVerticalClamp();
    bool isHorizontalClamp();
    void recordLetterInfo(const Vec2& point, char16_t utf16Char, int letterIndex, int lineIndex);
    void recordPlaceholderInfo(int letterIndex, char16_t utf16Char);

    // System-font sprites.
    void createSpriteForSystemFont(const FontDefinition& fontDef);
    void createShadowSpriteForSystemFont(const FontDefinition& fontDef);
    FontDefinition makeSystemFontDefinition() const;

    // Font-atlas events.
    void purgeFontAtlas(EventCustom* event);
    void resetFontAtlas(EventCustom* event);

    // Drawing and letter sprites.
    void drawSelf(bool visibleByCamera, Renderer* renderer, uint32_t flags);
    void drawTextSprite(Renderer* renderer, uint32_t parentFlags);
    void onDraw(const Mat4& transform, bool transformUpdated);
    void onDrawShadow(GLProgram* glProgram);
    void updateLetterSpriteScale(Sprite* sprite);
    // The text is laid out again at the next visit, and shows changed.
    void markContentDirty()
    {
        _contentDirty = true;
        markPictureChanged();
    }
    void markSystemFontDirty()
    {
        _systemFontDirty = true;
        markPictureChanged();
    }
    void markShadowDirty()
    {
        _shadowDirty = true;
        markPictureChanged();
    }

    LabelType _currentLabelType;
    bool _contentDirty;
    std::u16string _utf16Text;
    std::string _utf8Text;
    int _numberOfLines;

    std::string _bmFontPath;
    TTFConfig _fontConfig;
    // Outline width of system-font and non-TrueType labels.
    float _outlineSize;

    bool _systemFontDirty;
    std::string _systemFont;
    float _systemFontSize;
    Sprite* _textSprite;
    Sprite* _shadowNode;

    // One cache reference held.
    FontAtlas* _fontAtlas;
    // One per atlas page, index = page number.
    Vector<SpriteBatchNode*> _batchNodes;
    std::vector<LetterInfo> _lettersInfo;

    // Scratch sprite that turns one letter into a quad.
    Sprite* _reusedLetter;
    Rect _reusedRect;
    int _lengthOfString;

    // Layout state; positions in points, font metrics in pixels.
    float _lineHeight;
    float _lineSpacing;
    float _additionalKerning;
    // Owned (delete[]); null when the font has no kerning.
    int* _horizontalKernings;
    bool _lineBreakWithoutSpaces;
    float _maxLineWidth;
    Size _labelDimensions;
    float _labelWidth;
    float _labelHeight;
    TextHAlignment _hAlignment;
    TextVAlignment _vAlignment;

    float _textDesiredHeight;
    std::vector<float> _linesWidth;
    std::vector<float> _linesOffsetX;
    float _letterOffsetY;
    float _tailoredTopY;
    float _tailoredBottomY;

    LabelEffect _currLabelEffect;
    Color4F _effectColorF;
    Color4B _textColor;
    Color4F _textColorF;

    QuadCommand _quadCommand;
    CustomCommand _customCommand;
    Mat4 _shadowTransform;
    int _uniformEffectColor;
    int _uniformTextColor;
    bool _useDistanceField;
    bool _useA8Shader;

    bool _shadowDirty;
    bool _shadowEnabled;
    Size _shadowOffset;
    Color4F _shadowColor4F;
    Color3B _shadowColor3B;
    uint8_t _shadowOpacity;

    // A blend function was set explicitly.
    bool _blendFuncDirty;
    BlendFunc _blendFunc;
    // Result of the last culling test.
    bool _insideBounds;
    bool _isOpacityModifyRGB;

    // Letter sprites handed out by getLetter, by letter index; also children.
    std::unordered_map<int, Sprite*> _letters;

    EventListenerCustom* _purgeTextureListener;
    EventListenerCustom* _resetTextureListener;

    bool _enableWrap;
    // Rendering size of a bitmap-font label; -1 when unset.
    float _bmFontSize;
    float _bmfontScale;
    Overflow _overflow;
    // The size to return to after shrinking.
    float _originalFontSize;
};

} // namespace kiln
