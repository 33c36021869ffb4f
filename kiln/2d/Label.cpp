/*
 * Shows a text either from a font atlas (TTF, bitmap font or character map) or as one sprite
 * rendered with a system font. The setters mostly store values and mark the label dirty;
 * updateContent later does the work, at the latest when getContentSize is asked. A font source
 * that cannot be loaded resets the label to an empty system-font one. The atlas is a counted
 * reference from FontAtlasCache, and setFontAtlas, releaseFontAtlas, reset and the purge event
 * each give it back. The sprites of a system-font text are retained here and not added as
 * children, so node settings are passed on to them by hand.
 */
#include "2d/Label.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "2d/FontAtlas.h"
#include "2d/FontFNT.h"
#include "2d/LabelInternal.h"
#include "2d/Sprite.h"
#include "2d/SpriteBatchNode.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/StringUtils.h"
#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"

// The label's life, its font sources, text and content; the layout, the
// effects and drawing and the letter sprites have files of their own beside
// this one.

namespace kiln {

// Creation

Label* Label::create()
{
    Label* label = new (std::nothrow) Label();
    if (label && label->init())
    {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

Label* Label::create(const std::string& text, const std::string& font, float fontSize, const Size& dimensions,
                     TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    // The font argument may be a file path or a font name: when no such file exists it is taken as
    // the name of a system font.
    if (FileUtils::getInstance()->isFileExist(font))
        return createWithTTF(text, font, fontSize, dimensions, hAlignment, vAlignment);
    return createWithSystemFont(text, font, fontSize, dimensions, hAlignment, vAlignment);
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                   const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    Label* label = new (std::nothrow) Label(hAlignment, vAlignment);
    if (!label)
        return nullptr;
    label->setSystemFontName(font);
    label->setSystemFontSize(fontSize);
    label->setDimensions(dimensions.width, dimensions.height);
    label->setString(text);
    label->autorelease();
    return label;
}

Label* Label::createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    Label* label = new (std::nothrow) Label(hAlignment, vAlignment);
    if (label && label->initWithTTF(text, fontFilePath, fontSize, dimensions, hAlignment, vAlignment))
    {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

Label* Label::createWithTTF(const TTFConfig& ttfConfig, const std::string& text, TextHAlignment hAlignment,
                            int maxLineWidth)
{
    Label* label = new (std::nothrow) Label(hAlignment);
    if (label && label->initWithTTF(ttfConfig, text, hAlignment, maxLineWidth))
    {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

Label* Label::createWithBMFont(const std::string& bmfontPath, const std::string& text, TextHAlignment hAlignment,
                               int maxLineWidth, const Vec2& imageOffset)
{
    Label* label = new (std::nothrow) Label(hAlignment);
    if (!label)
        return nullptr;
    // The size 0 asks for the font's own size.
    if (!label->setBMFontFilePath(bmfontPath, imageOffset, 0))
    {
        delete label;
        return nullptr;
    }
    label->setMaxLineWidth(static_cast<float>(maxLineWidth));
    label->setString(text);
    label->autorelease();
    return label;
}

Label* Label::createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    Label* label = new (std::nothrow) Label();
    if (label && label->setCharMap(charMapFile, itemWidth, itemHeight, startCharMap))
    {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

Label* Label::createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    Label* label = new (std::nothrow) Label();
    if (label && label->setCharMap(texture, itemWidth, itemHeight, startCharMap))
    {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

Label* Label::createWithCharMap(const std::string& plistFile)
{
    Label* label = new (std::nothrow) Label();
    if (label && label->setCharMap(plistFile))
    {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

// The alignments are not read here, because createWithTTF has already given them to the
// constructor.
bool Label::initWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                        const Size& dimensions, TextHAlignment, TextVAlignment)
{
    if (!FileUtils::getInstance()->isFileExist(fontFilePath))
    {
        log("Label: font file %s does not exist", fontFilePath.c_str());
        return false;
    }
    const TTFConfig config(fontFilePath, fontSize, GlyphCollection::DYNAMIC, nullptr, false, 0);
    // A font the cache cannot build leaves the reset label: it shows later
    // texts in the system font.
    if (setTTFConfig(config))
    {
        setDimensions(dimensions.width, dimensions.height);
        setString(text);
    }
    return true;
}

bool Label::initWithTTF(const TTFConfig& ttfConfig, const std::string& text, TextHAlignment, int maxLineWidth)
{
    if (!FileUtils::getInstance()->isFileExist(ttfConfig.fontFilePath))
    {
        log("Label: font file %s does not exist", ttfConfig.fontFilePath.c_str());
        return false;
    }
    // Unlike the overload above, this one reports a font the cache cannot build, and createWithTTF
    // then deletes the label.
    if (!setTTFConfig(ttfConfig))
        return false;
    setMaxLineWidth(static_cast<float>(maxLineWidth));
    setString(text);
    return true;
}

Label::Label(TextHAlignment hAlignment, TextVAlignment vAlignment)
    : _currentLabelType(LabelType::STRING_TEXTURE)
    , _contentDirty(false)
    , _numberOfLines(0)
    , _outlineSize(0.0f)
    , _systemFontDirty(false)
    , _systemFont("Helvetica")
    , _systemFontSize(12.0f)
    , _textSprite(nullptr)
    , _shadowNode(nullptr)
    , _fontAtlas(nullptr)
    , _reusedLetter(nullptr)
    , _lengthOfString(0)
    , _lineHeight(0.0f)
    , _lineSpacing(0.0f)
    , _additionalKerning(0.0f)
    , _horizontalKernings(nullptr)
    , _lineBreakWithoutSpaces(false)
    , _maxLineWidth(0.0f)
    , _labelWidth(0.0f)
    , _labelHeight(0.0f)
    , _hAlignment(TextHAlignment::LEFT)
    , _vAlignment(TextVAlignment::TOP)
    , _textDesiredHeight(0.0f)
    , _letterOffsetY(0.0f)
    , _tailoredTopY(0.0f)
    , _tailoredBottomY(0.0f)
    , _currLabelEffect(LabelEffect::NORMAL)
    , _effectColorF(Color4F::BLACK)
    , _textColor(Color4B::WHITE)
    , _textColorF(Color4F::WHITE)
    , _uniformEffectColor(-1)
    , _uniformTextColor(-1)
    , _useDistanceField(false)
    , _useA8Shader(false)
    , _shadowDirty(false)
    , _shadowEnabled(false)
    , _shadowOpacity(0)
    , _blendFuncDirty(false)
    , _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED)
    , _insideBounds(true)
    , _isOpacityModifyRGB(false)
    , _purgeTextureListener(nullptr)
    , _resetTextureListener(nullptr)
    , _enableWrap(true)
    , _bmFontSize(-1.0f)
    , _bmfontScale(1.0f)
    , _overflow(Overflow::NONE)
    , _originalFontSize(0.0f)
{
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // Releases whatever the pointers hold, so it relies on the initialiser list having set them to
    // null.
    reset();
    // Set after reset, which puts the alignments back to left and top.
    _hAlignment = hAlignment;
    _vAlignment = vAlignment;

    // The label keeps its own reference: the dispatcher may drop every
    // listener (director reset) before the label goes.
    _purgeTextureListener = EventListenerCustom::create(FontAtlas::CMD_PURGE_FONTATLAS,
                                                        [this](EventCustom* event) { purgeFontAtlas(event); });
    _resetTextureListener = EventListenerCustom::create(FontAtlas::CMD_RESET_FONTATLAS,
                                                        [this](EventCustom* event) { resetFontAtlas(event); });
    KL_SAFE_RETAIN(_purgeTextureListener);
    KL_SAFE_RETAIN(_resetTextureListener);
    if (_eventDispatcher)
    {
        _eventDispatcher->addEventListenerWithFixedPriority(_purgeTextureListener, 1);
        _eventDispatcher->addEventListenerWithFixedPriority(_resetTextureListener, 2);
    }
}

Label::~Label()
{
    // Teardown runs from users to owners: children first, then the batch nodes, then the atlas.
    // The letter map is emptied before clearBatchNodes, which would otherwise write through
    // pointers to sprites already gone.
    KL_SAFE_DELETE_ARRAY(_horizontalKernings);
    if (_fontAtlas)
    {
        Node::removeAllChildrenWithCleanup(true);
        // The letter sprites went with the children.
        _letters.clear();
        clearBatchNodes();
        FontAtlasCache::releaseFontAtlas(_fontAtlas);
        _fontAtlas = nullptr;
    }
    KL_SAFE_RELEASE_NULL(_reusedLetter);
    if (_eventDispatcher)
    {
        // The callbacks hold a bare pointer to this label, so they must not stay registered after
        // it.
        _eventDispatcher->removeEventListener(_purgeTextureListener);
        _eventDispatcher->removeEventListener(_resetTextureListener);
    }
    KL_SAFE_RELEASE_NULL(_purgeTextureListener);
    KL_SAFE_RELEASE_NULL(_resetTextureListener);
    KL_SAFE_RELEASE_NULL(_textSprite);
    KL_SAFE_RELEASE_NULL(_shadowNode);
}

// Brings the label back to an empty text in the default system font. The constructor uses it, and
// so does each font source that fails to load, so text, alignment, dimensions and colours are lost
// on such a failure. The event listeners stay registered.
void Label::reset()
{
    KL_SAFE_RELEASE_NULL(_textSprite);
    KL_SAFE_RELEASE_NULL(_shadowNode);
    Node::removeAllChildrenWithCleanup(true);
    // The letter sprites went with the children.
    _letters.clear();
    clearBatchNodes();
    KL_SAFE_RELEASE_NULL(_reusedLetter);
    _lettersInfo.clear();
    if (_fontAtlas)
    {
        FontAtlasCache::releaseFontAtlas(_fontAtlas);
        _fontAtlas = nullptr;
    }

    _currentLabelType = LabelType::STRING_TEXTURE;
    _currLabelEffect = LabelEffect::NORMAL;
    _contentDirty = false;
    _numberOfLines = 0;
    _lengthOfString = 0;
    _utf16Text.clear();
    _utf8Text.clear();
    _fontConfig = TTFConfig();
    _outlineSize = 0.0f;
    _bmFontPath.clear();
    _systemFontDirty = false;
    _systemFont = "Helvetica";
    _systemFontSize = 12.0f;

    KL_SAFE_DELETE_ARRAY(_horizontalKernings);
    _additionalKerning = 0.0f;
    _lineHeight = 0.0f;
    _lineSpacing = 0.0f;
    _maxLineWidth = 0.0f;
    _labelDimensions = Size::ZERO;
    _labelWidth = 0.0f;
    _labelHeight = 0.0f;
    _lineBreakWithoutSpaces = false;
    _hAlignment = TextHAlignment::LEFT;
    _vAlignment = TextVAlignment::TOP;

    _effectColorF = Color4F::BLACK;
    _textColor = Color4B::WHITE;
    _textColorF = Color4F::WHITE;
    setColor(Color3B::WHITE);

    _shadowEnabled = false;
    _shadowDirty = false;
    _useDistanceField = false;
    _useA8Shader = false;
    _blendFuncDirty = false;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    _isOpacityModifyRGB = false;
    _insideBounds = true;
    _enableWrap = true;
    // Negative means that no bitmap font size has been set yet.
    _bmFontSize = -1.0f;
    _bmfontScale = 1.0f;
    _overflow = Overflow::NONE;
    _originalFontSize = 0.0f;
}

// Font sources

bool Label::setTTFConfig(const TTFConfig& ttfConfig)
{
    // Remembered only here and not in setTTFConfigInternal, which also serves scaleFontSizeDown. A
    // label of size 24 shrunk to 18 thus still knows the 24 that restoreFontSize goes back to.
    _originalFontSize = ttfConfig.fontSize;
    return setTTFConfigInternal(ttfConfig);
}

bool Label::setTTFConfigInternal(const TTFConfig& ttfConfig)
{
    FontAtlas* newAtlas = FontAtlasCache::getFontAtlasTTF(&ttfConfig);
    if (!newAtlas)
    {
        log("Label: no font atlas for %s at size %.2f", ttfConfig.fontFilePath.c_str(), ttfConfig.fontSize);
        reset();
        return false;
    }

    _systemFontDirty = false;
    // Must be set before setFontAtlas, which for other types resets the effect and picks the
    // shader itself.
    _currentLabelType = LabelType::TTF;
    setFontAtlas(newAtlas, ttfConfig.distanceFieldEnabled, true);

    _fontConfig = ttfConfig;
    // Runs after setFontAtlas because that call sets the two shader flags which an outline has to
    // switch off again.
    if (_fontConfig.outlineSize > 0)
    {
        // Outlined glyphs carry outline and body in two channels; no
        // distance field goes with them.
        _fontConfig.distanceFieldEnabled = false;
        _useDistanceField = false;
        _useA8Shader = false;
        _currLabelEffect = LabelEffect::OUTLINE;
    }
    else
    {
        _currLabelEffect = LabelEffect::NORMAL;
    }
    // Waits until the effect and the flags are final, since the program depends on them.
    updateShaderProgram();
    return true;
}

// A font size of 0 means the font's own size, a positive one is taken as given, and a negative one
// leaves the present size alone. On failure the label is reset.
bool Label::setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset, float fontSize)
{
    const std::string path = bmfontFilePath;
    FontAtlas* newAtlas = FontAtlasCache::getFontAtlasFNT(path, imageOffset);
    if (!newAtlas)
    {
        log("Label: no font atlas for the bitmap font %s", path.c_str());
        reset();
        return false;
    }

    if (std::fabs(fontSize) < FLT_EPSILON)
    {
        const FontFNT* font = dynamic_cast<const FontFNT*>(newAtlas->getFont());
        // An original size of 32 at a content scale of 2 gives 16.
        if (font)
            _bmFontSize = font->getOriginalFontSize() / labelInternal::contentScaleFactor();
    }
    else if (fontSize > 0.0f)
    {
        _bmFontSize = fontSize;
    }

    _bmFontPath = path;
    _currentLabelType = LabelType::BMFONT;
    setFontAtlas(newAtlas);
    return true;
}

// The three overloads differ only in where the cache gets the atlas from. In each the type is set
// before setFontAtlas, which reads it, and a failure resets the label.
bool Label::setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    FontAtlas* newAtlas = FontAtlasCache::getFontAtlasCharMap(charMapFile, itemWidth, itemHeight, startCharMap);
    if (!newAtlas)
    {
        log("Label: no font atlas for the character map %s", charMapFile.c_str());
        reset();
        return false;
    }
    _currentLabelType = LabelType::CHARMAP;
    setFontAtlas(newAtlas);
    return true;
}

bool Label::setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    FontAtlas* newAtlas = FontAtlasCache::getFontAtlasCharMap(texture, itemWidth, itemHeight, startCharMap);
    if (!newAtlas)
    {
        log("Label: no font atlas for a character-map texture of %d x %d cells", itemWidth, itemHeight);
        reset();
        return false;
    }
    _currentLabelType = LabelType::CHARMAP;
    setFontAtlas(newAtlas);
    return true;
}

bool Label::setCharMap(const std::string& plistFile)
{
    FontAtlas* newAtlas = FontAtlasCache::getFontAtlasCharMap(plistFile);
    if (!newAtlas)
    {
        log("Label: no font atlas for the character map %s", plistFile.c_str());
        reset();
        return false;
    }
    _currentLabelType = LabelType::CHARMAP;
    setFontAtlas(newAtlas);
    return true;
}

// Takes over the reference the caller got from the cache. A change of atlas marks the content
// dirty, while the same atlas returns early and leaves content and shader flags as they are; a
// caller that changed only the size must mark the content itself.
void Label::setFontAtlas(FontAtlas* atlas, bool distanceFieldEnabled, bool useA8Shader)
{
    if (atlas == _fontAtlas)
    {
        // The cache handed out one more reference on the atlas already held.
        if (atlas)
            FontAtlasCache::releaseFontAtlas(atlas);
        return;
    }

    // The old atlas goes before the pointer is overwritten, or its reference could no longer be
    // given back.
    if (_fontAtlas)
        releaseFontAtlas();

    _fontAtlas = atlas;
    // One scratch sprite serves the label across changes of atlas, so it is made only once.
    if (!_reusedLetter)
    {
        _reusedLetter = Sprite::create();
        if (_reusedLetter)
        {
            _reusedLetter->setOpacityModifyRGB(_isOpacityModifyRGB);
            // The sprite comes autoreleased; without this it would be gone while the label still
            // points at it.
            _reusedLetter->retain();
            // The anchor is the top left corner.
            _reusedLetter->setAnchorPoint(Vec2(0.0f, 1.0f));
        }
    }

    if (_fontAtlas)
    {
        _lineHeight = _fontAtlas->getLineHeight();
        markContentDirty();
    }
    _useDistanceField = distanceFieldEnabled;
    _useA8Shader = useA8Shader;

    // TTF labels are left out because setTTFConfigInternal chooses their effect and shader after
    // this call.
    if (_currentLabelType != LabelType::TTF)
    {
        _currLabelEffect = LabelEffect::NORMAL;
        updateShaderProgram();
    }
}

void Label::releaseFontAtlas()
{
    // The batch nodes go first, while the atlas they were made for is still held.
    clearBatchNodes();
    FontAtlasCache::releaseFontAtlas(_fontAtlas);
    _fontAtlas = nullptr;
}

void Label::clearBatchNodes()
{
    // The scratch sprite points at a batch node without holding it.
    if (_reusedLetter)
        _reusedLetter->setBatchNode(nullptr);
    // Letter sprites write into the pages' atlases without holding them;
    // the next layout gives them the pages of the new atlas, if any.
    for (auto& entry : _letters)
        entry.second->setTextureAtlas(nullptr);
    _batchNodes.clear();
}

// Nothing is drawn here. On a label with a font atlas the change also switches the source:
// updateContent drops the atlas and renders with the system font.
void Label::setSystemFontName(const std::string& systemFont)
{
    if (systemFont == _systemFont)
        return;
    _systemFont = systemFont;
    markSystemFontDirty();
}

void Label::setSystemFontSize(float fontSize)
{
    if (_systemFontSize == fontSize)
        return;
    _systemFontSize = fontSize;
    _originalFontSize = fontSize;
    markSystemFontDirty();
}

void Label::setFontDefinition(const FontDefinition& textDefinition)
{
    // Compared before the new values are stored, since afterwards no difference would be seen.
    if (_systemFont != textDefinition._fontName || _systemFontSize != textDefinition._fontSize)
        markSystemFontDirty();
    _systemFont = textDefinition._fontName;
    _systemFontSize = static_cast<float>(textDefinition._fontSize);
    if (_hAlignment != textDefinition._alignment || _vAlignment != textDefinition._vertAlignment)
        markContentDirty();
    _hAlignment = textDefinition._alignment;
    _vAlignment = textDefinition._vertAlignment;
    setDimensions(textDefinition._dimensions.width, textDefinition._dimensions.height);
    Color4B textColor(textDefinition._fontFillColor);
    // The definition keeps its alpha apart from the three-part fill colour, so it is put in
    // separately.
    textColor.a = textDefinition._fontAlpha;
    setTextColor(textColor);
    _outlineSize = 0.0f;

    if (textDefinition._shadow._shadowEnabled)
    {
        // The opacity is a fraction scaled to a byte and cut, not rounded: 0.5 gives 127.
        const Color4B shadowColor(0, 0, 0, static_cast<uint8_t>(textDefinition._shadow._shadowOpacity * 255));
        enableShadow(shadowColor, textDefinition._shadow._shadowOffset,
                     static_cast<int>(textDefinition._shadow._shadowBlur));
    }
}

// Text and colour

void Label::setString(const std::string& text)
{
    if (text == _utf8Text)
        return;
    _utf8Text = text;
    markContentDirty();

    // Converted into a local, so that a failed conversion cannot leave the laid-out text half
    // written.
    std::u16string utf16;
    if (StringUtils::UTF8ToUTF16(text, utf16))
        _utf16Text = utf16;
    else
        log("Label: a text of %zu bytes is not valid UTF-8; the previous text stays laid out", text.size());
}

void Label::setTextColor(const Color4B& color)
{
    // System-font text has its colour drawn into the texture and needs rendering again; atlas text
    // keeps its layout when the colour changes.
    if (_currentLabelType == LabelType::STRING_TEXTURE && _textColor != color)
        markContentDirty();
    if (_textColor != color)
        markPictureChanged();
    // Stored after both comparisons, which need the old colour.
    _textColor = color;
    _textColorF = Color4F(color);
}

// Content

void Label::updateContent()
{
    // A system font set since the last update wins over an atlas: with the atlas released, the
    // branch below renders a sprite instead.
    if (_systemFontDirty)
    {
        if (_fontAtlas)
            releaseFontAtlas();
        _systemFontDirty = false;
    }

    // Dropped before either branch, so that a label now using an atlas does not keep showing its
    // old system-font sprite.
    KL_SAFE_RELEASE_NULL(_textSprite);
    KL_SAFE_RELEASE_NULL(_shadowNode);

    bool updateFinished = true;
    if (_fontAtlas)
    {
        // Text that cannot be converted leaves the earlier UTF-16 text to be laid out.
        std::u16string utf16;
        if (StringUtils::UTF8ToUTF16(_utf8Text, utf16))
            _utf16Text = utf16;
        computeHorizontalKernings(_utf16Text);
        updateFinished = alignText();
    }
    else
    {
        const FontDefinition fontDef = makeSystemFontDefinition();
        createSpriteForSystemFont(fontDef);
        if (_shadowEnabled)
            createShadowSpriteForSystemFont(fontDef);
    }

    // An unfinished layout keeps the label dirty, so the next getContentSize tries again.
    if (updateFinished)
        _contentDirty = false;
}

FontDefinition Label::makeSystemFontDefinition() const
{
    FontDefinition fontDef;
    fontDef._fontName = _systemFont;
    // The fraction is cut off: a size of 12.8 is rendered as 12.
    fontDef._fontSize = static_cast<int32_t>(_systemFontSize);
    fontDef._alignment = _hAlignment;
    fontDef._vertAlignment = _vAlignment;
    fontDef._dimensions = Size(_labelWidth, _labelHeight);
    fontDef._fontFillColor = Color3B(_textColor);
    fontDef._fontAlpha = _textColor.a;
    // Off because the label shows its shadow as a sprite of its own, made by
    // createShadowSpriteForSystemFont.
    fontDef._shadow._shadowEnabled = false;
    fontDef._stroke._strokeEnabled = false;
    if (_currLabelEffect == LabelEffect::OUTLINE && _outlineSize > 0.0f)
    {
        fontDef._stroke._strokeSize = _outlineSize;
        fontDef._stroke._strokeColor = Color3B(_effectColorF);
    }
    return fontDef;
}

void Label::createSpriteForSystemFont(const FontDefinition& fontDef)
{
    // This is where a label whose atlas was released changes its kind.
    _currentLabelType = LabelType::STRING_TEXTURE;

    Texture2D* texture = new (std::nothrow) Texture2D();
    if (!texture)
        return;
    // An empty text or one the platform cannot draw shows nothing and
    // takes no room.
    if (!texture->initWithString(_utf8Text.c_str(), fontDef))
    {
        texture->release();
        setContentSize(Size::ZERO);
        return;
    }

    _textSprite = Sprite::createWithTexture(texture);
    // Gives up the reference from new; the sprite, if one was made, keeps the texture.
    texture->release();
    if (!_textSprite)
    {
        setContentSize(Size::ZERO);
        return;
    }
    _textSprite->setCameraMask(getCameraMask());
    _textSprite->setGlobalZOrder(getGlobalZOrder());
    _textSprite->setAnchorPoint(Vec2::ZERO);
    setContentSize(_textSprite->getContentSize());
    if (_blendFuncDirty)
        _textSprite->setBlendFunc(_blendFunc);
    // Balances the release in updateContent, reset and the destructor; the sprite itself comes
    // autoreleased.
    _textSprite->retain();
    // As the sprite is not added as a child, the label's displayed colour and opacity are handed
    // to it here.
    _textSprite->updateDisplayedColor(_displayedColor);
    _textSprite->updateDisplayedOpacity(_displayedOpacity);
}

// Needs the text sprite, so it runs after createSpriteForSystemFont and makes no shadow when the
// text could not be drawn.
void Label::createShadowSpriteForSystemFont(const FontDefinition& fontDef)
{
    if (!_textSprite)
        return;

    // A shadow that would look exactly like the text shares its texture, such as black text of
    // alpha 128 with a black shadow of opacity 128. Any difference costs a second rendering in the
    // shadow's colour.
    if (!fontDef._stroke._strokeEnabled && fontDef._fontFillColor == _shadowColor3B &&
        fontDef._fontAlpha == _shadowOpacity)
    {
        _shadowNode = Sprite::createWithTexture(_textSprite->getTexture());
    }
    else
    {
        FontDefinition shadowDef = fontDef;
        shadowDef._fontFillColor = _shadowColor3B;
        shadowDef._fontAlpha = _shadowOpacity;
        shadowDef._stroke._strokeColor = _shadowColor3B;
        shadowDef._stroke._strokeAlpha = _shadowOpacity;

        Texture2D* texture = new (std::nothrow) Texture2D();
        if (!texture)
            return;
        if (texture->initWithString(_utf8Text.c_str(), shadowDef))
            _shadowNode = Sprite::createWithTexture(texture);
        texture->release();
    }

    if (!_shadowNode)
        return;
    if (_blendFuncDirty)
        _shadowNode->setBlendFunc(_blendFunc);
    _shadowNode->setCameraMask(getCameraMask());
    _shadowNode->setGlobalZOrder(getGlobalZOrder());
    _shadowNode->setAnchorPoint(Vec2::ZERO);
    _shadowNode->setPosition(Vec2(_shadowOffset.width, _shadowOffset.height));
    _shadowNode->retain();
    _shadowNode->updateDisplayedColor(_displayedColor);
    _shadowNode->updateDisplayedOpacity(_displayedOpacity);
}

const Size& Label::getContentSize() const
{
    // Lays out pending changes on demand, so this const getter can replace sprites and lay out
    // letters. Pointers to them should not be kept across the call.
    if (_systemFontDirty || _contentDirty)
        const_cast<Label*>(this)->updateContent();
    return _contentSize;
}

Rect Label::getBoundingBox() const
{
    // Called for its effect: pending changes are laid out, so that the box is built from the
    // present size.
    getContentSize();
    return Node::getBoundingBox();
}

std::string Label::getDescription() const
{
    // The text is appended after formatting, so a percent sign in it is not read as a format
    // directive.
    return StringUtils::format("<Label | Tag = %d, Label = >", _tag) + _utf8Text;
}

// Node services

void Label::setGlobalZOrder(float globalZOrder)
{
    Node::setGlobalZOrder(globalZOrder);
    if (_textSprite)
    {
        _textSprite->setGlobalZOrder(globalZOrder);
        // Nested because a shadow sprite is only made when there is a text sprite.
        if (_shadowNode)
            _shadowNode->setGlobalZOrder(globalZOrder);
    }
}

void Label::setCameraMask(unsigned short mask, bool applyChildren)
{
    Node::setCameraMask(mask, applyChildren);
    if (_textSprite)
        _textSprite->setCameraMask(mask, applyChildren);
    if (_shadowNode)
        _shadowNode->setCameraMask(mask, applyChildren);
}

// Font-atlas events

void Label::purgeFontAtlas(EventCustom* event)
{
    // The event reaches the listeners of all labels; its user data names the atlas, and only TTF
    // labels holding that one react.
    if (!_fontAtlas || _currentLabelType != LabelType::TTF || event->getUserData() != _fontAtlas)
        return;
    for (auto& entry : _letters)
        entry.second->setTexture(nullptr);
    clearBatchNodes();
    // The pointer stays until the reset event, which follows at once.
    FontAtlasCache::releaseFontAtlas(_fontAtlas);
}

void Label::resetFontAtlas(EventCustom* event)
{
    // Works because purgeFontAtlas left the old pointer in place for this comparison.
    if (!_fontAtlas || _currentLabelType != LabelType::TTF || event->getUserData() != _fontAtlas)
        return;
    // Cleared without a release, because purgeFontAtlas has already given the reference back. Were
    // it still set, setFontAtlas would release it a second time.
    _fontAtlas = nullptr;
    // A copy, because setTTFConfigInternal writes to _fontConfig, and reset clears it on failure.
    const TTFConfig config = _fontConfig;
    setTTFConfig(config);

    // getLetter may lay the text out again, which can drop entries.
    std::vector<int> letterIndices;
    letterIndices.reserve(_letters.size());
    for (auto& entry : _letters)
        letterIndices.push_back(entry.first);
    // Called for its effect on the letters, whose textures the purge took away; the result is not
    // used.
    for (int letterIndex : letterIndices)
        getLetter(letterIndex);
}

// Font sizes

float Label::getRenderingFontSize() const
{
    switch (_currentLabelType)
    {
    case LabelType::TTF:
        return _fontConfig.fontSize;
    case LabelType::BMFONT:
        return _bmFontSize;
    case LabelType::STRING_TEXTURE:
        return _systemFontSize;
    case LabelType::CHARMAP:
        // A character map has no font size, so its line height stands in.
        return getLineHeight();
    }
    return 0.0f;
}

void Label::rescaleWithOriginalFontSize()
{
    // Acts only on a label shrunk by at least one unit: 24 against a present 18 goes back to 24,
    // while 24 against 23.5 stays. Despite its name, scaleFontSizeDown sets any size it is given.
    if (_originalFontSize - getRenderingFontSize() >= 1.0f)
        scaleFontSizeDown(_originalFontSize);
}

void Label::restoreFontSize()
{
    switch (_currentLabelType)
    {
    case LabelType::TTF: {
        TTFConfig config = _fontConfig;
        config.fontSize = _originalFontSize;
        // The internal setter, so that the remembered original size is not written again.
        setTTFConfigInternal(config);
        break;
    }
    case LabelType::BMFONT: {
        const std::string path = _bmFontPath;
        // An original size of 0 makes this take the font's own size.
        setBMFontFilePath(path, Vec2::ZERO, _originalFontSize);
        // The path is unchanged, so the cache may return the atlas already held, in which case
        // setFontAtlas marks nothing.
        markContentDirty();
        break;
    }
    case LabelType::STRING_TEXTURE:
        setSystemFontSize(_originalFontSize);
        break;
    // Character maps have cells of a fixed size, so there is nothing to restore.
    case LabelType::CHARMAP:
        break;
    }
}

// Sets the rendering size and lays the text out at once, unlike restoreFontSize, which leaves that
// to the next update.
void Label::scaleFontSizeDown(float fontSize)
{
    bool shouldUpdateContent = true;
    switch (_currentLabelType)
    {
    case LabelType::TTF: {
        TTFConfig config = _fontConfig;
        config.fontSize = fontSize;
        setTTFConfigInternal(config);
        break;
    }
    case LabelType::BMFONT: {
        // Zero would make setBMFontFilePath choose the font's own size and show the text large
        // instead of tiny. A size of 0.1 is used in its place, and the layout is left to a later
        // update.
        if (std::fabs(fontSize) < FLT_EPSILON)
        {
            fontSize = 0.1f;
            shouldUpdateContent = false;
        }
        const std::string path = _bmFontPath;
        setBMFontFilePath(path, Vec2::ZERO, fontSize);
        markContentDirty();
        break;
    }
    case LabelType::STRING_TEXTURE:
        setSystemFontSize(fontSize);
        break;
    case LabelType::CHARMAP:
        break;
    }
    // The font is already changed here, so the layout uses the new size.
    if (shouldUpdateContent)
        updateContent();
}

} // namespace kiln
