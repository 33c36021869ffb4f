#include "2d/Label.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <utility>

#include "2d/FontAtlas.h"
#include "2d/Camera.h"
#include "2d/FontFNT.h"
#include "2d/LabelLetter.h"
#include "2d/Sprite.h"
#include "2d/SpriteBatchNode.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/StringUtils.h"
#include "platform/FileUtils.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

namespace kiln {

namespace {

float contentScaleFactor()
{
    return Director::getInstance()->getContentScaleFactor();
}

int tokenLengthByCharacter(const std::u16string&, int, int)
{
    return 1;
}

bool endsWord(char16_t character)
{
    return character == u'\n' || StringUtils::isUnicodeSpace(character) || StringUtils::isCJKUnicode(character);
}

// A CJK character, a white-space character and a new line are tokens of
// their own; anything else runs up to the next of them.
int tokenLengthByWord(const std::u16string& text, int startIndex, int textLength)
{
    if (endsWord(text[startIndex]))
        return 1;
    int length = 1;
    for (int index = startIndex + 1; index < textLength && !endsWord(text[index]); ++index)
        ++length;
    return length;
}

} // namespace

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
    reset();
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
        _eventDispatcher->removeEventListener(_purgeTextureListener);
        _eventDispatcher->removeEventListener(_resetTextureListener);
    }
    KL_SAFE_RELEASE_NULL(_purgeTextureListener);
    KL_SAFE_RELEASE_NULL(_resetTextureListener);
    KL_SAFE_RELEASE_NULL(_textSprite);
    KL_SAFE_RELEASE_NULL(_shadowNode);
}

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
    _bmFontSize = -1.0f;
    _bmfontScale = 1.0f;
    _overflow = Overflow::NONE;
    _originalFontSize = 0.0f;
}

// Font sources

bool Label::setTTFConfig(const TTFConfig& ttfConfig)
{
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
    _currentLabelType = LabelType::TTF;
    setFontAtlas(newAtlas, ttfConfig.distanceFieldEnabled, true);

    _fontConfig = ttfConfig;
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
    updateShaderProgram();
    return true;
}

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
        if (font)
            _bmFontSize = font->getOriginalFontSize() / contentScaleFactor();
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

void Label::setFontAtlas(FontAtlas* atlas, bool distanceFieldEnabled, bool useA8Shader)
{
    if (atlas == _fontAtlas)
    {
        // The cache handed out one more reference on the atlas already held.
        if (atlas)
            FontAtlasCache::releaseFontAtlas(atlas);
        return;
    }

    if (_fontAtlas)
        releaseFontAtlas();

    _fontAtlas = atlas;
    if (!_reusedLetter)
    {
        _reusedLetter = Sprite::create();
        if (_reusedLetter)
        {
            _reusedLetter->setOpacityModifyRGB(_isOpacityModifyRGB);
            _reusedLetter->retain();
            _reusedLetter->setAnchorPoint(Vec2(0.0f, 1.0f));
        }
    }

    if (_fontAtlas)
    {
        _lineHeight = _fontAtlas->getLineHeight();
        _contentDirty = true;
    }
    _useDistanceField = distanceFieldEnabled;
    _useA8Shader = useA8Shader;

    if (_currentLabelType != LabelType::TTF)
    {
        _currLabelEffect = LabelEffect::NORMAL;
        updateShaderProgram();
    }
}

void Label::releaseFontAtlas()
{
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

void Label::setSystemFontName(const std::string& systemFont)
{
    if (systemFont == _systemFont)
        return;
    _systemFont = systemFont;
    _systemFontDirty = true;
}

void Label::setSystemFontSize(float fontSize)
{
    if (_systemFontSize == fontSize)
        return;
    _systemFontSize = fontSize;
    _originalFontSize = fontSize;
    _systemFontDirty = true;
}

void Label::setFontDefinition(const FontDefinition& textDefinition)
{
    if (_systemFont != textDefinition._fontName || _systemFontSize != textDefinition._fontSize)
        _systemFontDirty = true;
    _systemFont = textDefinition._fontName;
    _systemFontSize = static_cast<float>(textDefinition._fontSize);
    if (_hAlignment != textDefinition._alignment || _vAlignment != textDefinition._vertAlignment)
        _contentDirty = true;
    _hAlignment = textDefinition._alignment;
    _vAlignment = textDefinition._vertAlignment;
    setDimensions(textDefinition._dimensions.width, textDefinition._dimensions.height);
    Color4B textColor(textDefinition._fontFillColor);
    textColor.a = textDefinition._fontAlpha;
    setTextColor(textColor);
    _outlineSize = 0.0f;

    if (textDefinition._shadow._shadowEnabled)
    {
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
    _contentDirty = true;

    std::u16string utf16;
    if (StringUtils::UTF8ToUTF16(text, utf16))
        _utf16Text = utf16;
    else
        log("Label: a text of %zu bytes is not valid UTF-8; the previous text stays laid out", text.size());
}

void Label::setTextColor(const Color4B& color)
{
    if (_currentLabelType == LabelType::STRING_TEXTURE && _textColor != color)
        _contentDirty = true;
    _textColor = color;
    _textColorF = Color4F(color);
}

void Label::setBlendFunc(const BlendFunc& blendFunc)
{
    _blendFunc = blendFunc;
    _blendFuncDirty = true;
    if (_textSprite)
    {
        _textSprite->setBlendFunc(blendFunc);
        if (_shadowNode)
            _shadowNode->setBlendFunc(blendFunc);
    }
}

void Label::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    if (isOpacityModifyRGB == _isOpacityModifyRGB)
        return;
    _isOpacityModifyRGB = isOpacityModifyRGB;
    updateColor();
}

void Label::updateColor()
{
    if (_batchNodes.empty())
        return;

    const Color4B color = vertexColor(_displayedColor, _displayedOpacity, _isOpacityModifyRGB);

    for (SpriteBatchNode* batchNode : _batchNodes)
    {
        TextureAtlas* textureAtlas = batchNode->getTextureAtlas();
        V3F_C4B_T2F_Quad* quads = textureAtlas->getQuads();
        const int64_t count = textureAtlas->getTotalQuads();
        for (int64_t index = 0; index < count; ++index)
        {
            quads[index].bl.colors = color;
            quads[index].br.colors = color;
            quads[index].tl.colors = color;
            quads[index].tr.colors = color;
            textureAtlas->updateQuad(&quads[index], index);
        }
    }
}

void Label::updateDisplayedColor(const Color3B& parentColor)
{
    Node::updateDisplayedColor(parentColor);
    if (_textSprite)
    {
        _textSprite->updateDisplayedColor(_displayedColor);
        if (_shadowNode)
            _shadowNode->updateDisplayedColor(_displayedColor);
    }
    for (auto& entry : _letters)
        entry.second->updateDisplayedColor(_displayedColor);
}

void Label::updateDisplayedOpacity(uint8_t parentOpacity)
{
    Node::updateDisplayedOpacity(parentOpacity);
    if (_textSprite)
    {
        _textSprite->updateDisplayedOpacity(_displayedOpacity);
        if (_shadowNode)
            _shadowNode->updateDisplayedOpacity(_displayedOpacity);
    }
    for (auto& entry : _letters)
        entry.second->updateDisplayedOpacity(_displayedOpacity);
}

// Content

void Label::updateContent()
{
    if (_systemFontDirty)
    {
        if (_fontAtlas)
            releaseFontAtlas();
        _systemFontDirty = false;
    }

    KL_SAFE_RELEASE_NULL(_textSprite);
    KL_SAFE_RELEASE_NULL(_shadowNode);

    bool updateFinished = true;
    if (_fontAtlas)
    {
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

    if (updateFinished)
        _contentDirty = false;
}

FontDefinition Label::makeSystemFontDefinition() const
{
    FontDefinition fontDef;
    fontDef._fontName = _systemFont;
    fontDef._fontSize = static_cast<int32_t>(_systemFontSize);
    fontDef._alignment = _hAlignment;
    fontDef._vertAlignment = _vAlignment;
    fontDef._dimensions = Size(_labelWidth, _labelHeight);
    fontDef._fontFillColor = Color3B(_textColor);
    fontDef._fontAlpha = _textColor.a;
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
    _textSprite->retain();
    _textSprite->updateDisplayedColor(_displayedColor);
    _textSprite->updateDisplayedOpacity(_displayedOpacity);
}

void Label::createShadowSpriteForSystemFont(const FontDefinition& fontDef)
{
    if (!_textSprite)
        return;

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
    if (_systemFontDirty || _contentDirty)
        const_cast<Label*>(this)->updateContent();
    return _contentSize;
}

Rect Label::getBoundingBox() const
{
    getContentSize();
    return Node::getBoundingBox();
}

std::string Label::getDescription() const
{
    return StringUtils::format("<Label | Tag = %d, Label = >", _tag) + _utf8Text;
}

// Node services

void Label::setGlobalZOrder(float globalZOrder)
{
    Node::setGlobalZOrder(globalZOrder);
    if (_textSprite)
    {
        _textSprite->setGlobalZOrder(globalZOrder);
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

void Label::removeAllChildrenWithCleanup(bool cleanup)
{
    Node::removeAllChildrenWithCleanup(cleanup);
    _letters.clear();
}

void Label::removeChild(Node* child, bool cleanup)
{
    Node::removeChild(child, cleanup);
    for (auto it = _letters.begin(); it != _letters.end(); ++it)
    {
        if (it->second == child)
        {
            _letters.erase(it);
            break;
        }
    }
}

// Font-atlas events

void Label::purgeFontAtlas(EventCustom* event)
{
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
    if (!_fontAtlas || _currentLabelType != LabelType::TTF || event->getUserData() != _fontAtlas)
        return;
    _fontAtlas = nullptr;
    const TTFConfig config = _fontConfig;
    setTTFConfig(config);

    // getLetter may lay the text out again, which can drop entries.
    std::vector<int> letterIndices;
    letterIndices.reserve(_letters.size());
    for (auto& entry : _letters)
        letterIndices.push_back(entry.first);
    for (int letterIndex : letterIndices)
        getLetter(letterIndex);
}

// Layout properties

void Label::setDimensions(float width, float height)
{
    if (_overflow == Overflow::RESIZE_HEIGHT)
        height = 0.0f;
    if (height == _labelHeight && width == _labelWidth)
        return;

    _labelWidth = width;
    _labelHeight = height;
    _labelDimensions = Size(width, height);
    _maxLineWidth = width;
    _contentDirty = true;

    if (_overflow == Overflow::SHRINK && _originalFontSize > 0.0f)
        restoreFontSize();
}

void Label::setMaxLineWidth(float maxLineWidth)
{
    if (_labelWidth == 0.0f && _maxLineWidth != maxLineWidth)
    {
        _maxLineWidth = maxLineWidth;
        _contentDirty = true;
    }
}

void Label::setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    if (hAlignment == _hAlignment && vAlignment == _vAlignment)
        return;
    _hAlignment = hAlignment;
    _vAlignment = vAlignment;
    _contentDirty = true;
}

void Label::setLineBreakWithoutSpace(bool breakWithoutSpace)
{
    if (breakWithoutSpace == _lineBreakWithoutSpaces)
        return;
    _lineBreakWithoutSpaces = breakWithoutSpace;
    _contentDirty = true;
}

void Label::setLineHeight(float height)
{
    if (_lineHeight == height)
        return;
    _lineHeight = height;
    _contentDirty = true;
}

float Label::getLineHeight() const
{
    return _textSprite ? 0.0f : _lineHeight * _bmfontScale;
}

void Label::setLineSpacing(float height)
{
    if (_lineSpacing == height)
        return;
    _lineSpacing = height;
    _contentDirty = true;
}

void Label::setAdditionalKerning(float space)
{
    if (_additionalKerning == space)
        return;
    _additionalKerning = space;
    _contentDirty = true;
}

void Label::enableWrap(bool enable)
{
    if (enable == _enableWrap || _overflow == Overflow::RESIZE_HEIGHT ||
        _currentLabelType == LabelType::STRING_TEXTURE)
        return;
    _enableWrap = enable;
    rescaleWithOriginalFontSize();
    _contentDirty = true;
}

void Label::setOverflow(Overflow overflow)
{
    if (_overflow == overflow)
        return;
    if (_currentLabelType == LabelType::CHARMAP && overflow == Overflow::SHRINK)
        return;
    if (_currentLabelType == LabelType::STRING_TEXTURE &&
        (overflow == Overflow::CLAMP || overflow == Overflow::SHRINK))
        return;

    if (overflow == Overflow::RESIZE_HEIGHT)
    {
        setDimensions(_labelDimensions.width, 0.0f);
        enableWrap(true);
    }
    _overflow = overflow;
    rescaleWithOriginalFontSize();
    _contentDirty = true;
}

void Label::setBMFontSize(float fontSize)
{
    if (_currentLabelType == LabelType::BMFONT)
    {
        const std::string path = _bmFontPath;
        setBMFontFilePath(path, Vec2::ZERO, fontSize);
        _contentDirty = true;
    }
    _originalFontSize = fontSize;
}

int Label::getStringNumLines()
{
    if (_contentDirty)
        updateContent();
    if (_currentLabelType == LabelType::STRING_TEXTURE)
        computeStringNumLines();
    return _numberOfLines;
}

void Label::computeStringNumLines()
{
    const size_t length = _utf16Text.length();
    if (length == 0)
    {
        _numberOfLines = 0;
        return;
    }
    // A new line in the last position opens no line of its own here.
    int lines = 1;
    for (size_t index = 0; index + 1 < length; ++index)
    {
        if (_utf16Text[index] == u'\n')
            ++lines;
    }
    _numberOfLines = lines;
}

int Label::getStringLength()
{
    _lengthOfString = static_cast<int>(_utf16Text.length());
    return _lengthOfString;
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
        return getLineHeight();
    }
    return 0.0f;
}

void Label::rescaleWithOriginalFontSize()
{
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
        setTTFConfigInternal(config);
        break;
    }
    case LabelType::BMFONT: {
        const std::string path = _bmFontPath;
        setBMFontFilePath(path, Vec2::ZERO, _originalFontSize);
        _contentDirty = true;
        break;
    }
    case LabelType::STRING_TEXTURE:
        setSystemFontSize(_originalFontSize);
        break;
    case LabelType::CHARMAP:
        break;
    }
}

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
        if (std::fabs(fontSize) < FLT_EPSILON)
        {
            fontSize = 0.1f;
            shouldUpdateContent = false;
        }
        const std::string path = _bmFontPath;
        setBMFontFilePath(path, Vec2::ZERO, fontSize);
        _contentDirty = true;
        break;
    }
    case LabelType::STRING_TEXTURE:
        setSystemFontSize(fontSize);
        break;
    case LabelType::CHARMAP:
        break;
    }
    if (shouldUpdateContent)
        updateContent();
}

// Layout

void Label::computeHorizontalKernings(const std::u16string& text)
{
    KL_SAFE_DELETE_ARRAY(_horizontalKernings);
    int letterCount = 0;
    _horizontalKernings = _fontAtlas->getFont()->getHorizontalKerningForTextUTF16(text, letterCount);
}

bool Label::alignText()
{
    if (!_fontAtlas || _utf16Text.empty())
    {
        setContentSize(Size::ZERO);
        return true;
    }

    _fontAtlas->prepareLetterDefinitions(_utf16Text);
    if (!_fontAtlas)
        return true;

    const int pageCount = static_cast<int>(_fontAtlas->getTextures().size());
    for (int page = static_cast<int>(_batchNodes.size()); page < pageCount; ++page)
    {
        Texture2D* texture = _fontAtlas->getTexture(page);
        SpriteBatchNode* batchNode = texture ? SpriteBatchNode::createWithTexture(texture) : nullptr;
        if (!batchNode)
        {
            log("Label: no batch node for font atlas page %d", page);
            break;
        }
        _isOpacityModifyRGB = texture->hasPremultipliedAlpha();
        _blendFunc = batchNode->getBlendFunc();
        batchNode->setAnchorPoint(Vec2(0.0f, 1.0f));
        batchNode->setPosition(Vec2::ZERO);
        _batchNodes.pushBack(batchNode);
    }
    if (_batchNodes.empty() || !_reusedLetter)
        return true;

    _reusedLetter->setBatchNode(_batchNodes.at(0));
    _lengthOfString = 0;
    _textDesiredHeight = 0.0f;
    _linesWidth.clear();

    wrapText();
    computeAlignmentOffset();

    if (_overflow == Overflow::SHRINK && getRenderingFontSize() > 0.0f && isVerticalClamp())
        shrinkLabelToContentSize([this]() { return isVerticalClamp(); });

    if (!updateQuads())
    {
        shrinkLabelToContentSize([this]() { return isHorizontalClamp(); });
        return false;
    }
    updateLabelLetters();
    updateColor();
    return true;
}

void Label::wrapText()
{
    if (_maxLineWidth > 0.0f && !_lineBreakWithoutSpaces)
        multilineTextWrapByWord();
    else
        multilineTextWrapByChar();
}

bool Label::multilineTextWrapByWord()
{
    return multilineTextWrap(tokenLengthByWord);
}

bool Label::multilineTextWrapByChar()
{
    return multilineTextWrap(tokenLengthByCharacter);
}

void Label::updateBMFontScale()
{
    _bmfontScale = 1.0f;
    if (_currentLabelType != LabelType::BMFONT || !_fontAtlas)
        return;
    const FontFNT* font = dynamic_cast<const FontFNT*>(_fontAtlas->getFont());
    if (font && font->getOriginalFontSize() != 0)
        _bmfontScale = _bmFontSize * contentScaleFactor() / font->getOriginalFontSize();
}

// The pen runs in pixels from the top-left corner, y growing downwards into
// negative values; letter positions are stored in points.
bool Label::multilineTextWrap(const TokenLength& tokenLength)
{
    const int textLength = getStringLength();
    const float scaleFactor = contentScaleFactor();
    updateBMFontScale();
    const float lineAdvance = _lineHeight * _bmfontScale + _lineSpacing * scaleFactor;

    // Every wrap starts its line list afresh, so that the shrink search can
    // wrap the same text again.
    _linesWidth.clear();
    int lineIndex = 0;
    float penY = 0.0f;
    float tokenStartX = 0.0f;
    float lineRight = 0.0f;
    float longestLine = 0.0f;
    float highestY = 0.0f;
    float lowestY = 0.0f;
    FontLetterDefinition letterDef;

    auto breakLine = [&]() {
        _linesWidth.push_back(lineRight);
        lineRight = 0.0f;
        ++lineIndex;
        tokenStartX = 0.0f;
        penY -= lineAdvance;
    };

    for (int index = 0; index < textLength;)
    {
        char16_t character = _utf16Text[index];
        if (character == u'\n')
        {
            breakLine();
            recordPlaceholderInfo(index, character);
            ++index;
            continue;
        }

        const int tokenLen = tokenLength(_utf16Text, index, textLength);
        float tokenHighestY = highestY;
        float tokenLowestY = lowestY;
        float tokenRight = lineRight;
        float penX = tokenStartX;
        bool brokeLine = false;

        for (int offset = 0; offset < tokenLen; ++offset)
        {
            const int letterIndex = index + offset;
            character = _utf16Text[letterIndex];
            if (character == u'\r' || !_fontAtlas->getLetterDefinitionForChar(character, letterDef))
            {
                recordPlaceholderInfo(letterIndex, character);
                continue;
            }

            const float letterX = (penX + letterDef.offsetX * _bmfontScale) / scaleFactor;
            if (_enableWrap && _maxLineWidth > 0.0f && tokenStartX > 0.0f &&
                letterX + letterDef.width * _bmfontScale > _maxLineWidth &&
                !StringUtils::isUnicodeSpace(character))
            {
                breakLine();
                brokeLine = true;
                break;
            }

            const Vec2 letterPosition(letterX, (penY - letterDef.offsetY * _bmfontScale) / scaleFactor);
            recordLetterInfo(letterPosition, character, letterIndex, lineIndex);

            if (_horizontalKernings && letterIndex < textLength - 1)
                penX += _horizontalKernings[letterIndex + 1];
            penX += letterDef.xAdvance * _bmfontScale + _additionalKerning;

            tokenRight = letterX + letterDef.width * _bmfontScale;
            tokenHighestY = std::max(tokenHighestY, letterPosition.y);
            tokenLowestY = std::min(tokenLowestY, letterPosition.y - letterDef.height * _bmfontScale);
        }
        // The whole token goes again, from its first unit, on the new line.
        if (brokeLine)
            continue;

        tokenStartX = penX;
        lineRight = tokenRight;
        highestY = std::max(highestY, tokenHighestY);
        lowestY = std::min(lowestY, tokenLowestY);
        longestLine = std::max(longestLine, lineRight);
        index += tokenLen;
    }

    _linesWidth.push_back(lineRight);
    _numberOfLines = lineIndex + 1;
    _textDesiredHeight = (_numberOfLines * _lineHeight * _bmfontScale) / scaleFactor;
    if (_numberOfLines > 1)
        _textDesiredHeight += (_numberOfLines - 1) * _lineSpacing;

    Size contentSize(_labelWidth, _labelHeight);
    if (_labelWidth <= 0.0f)
        contentSize.width = longestLine;
    if (_labelHeight <= 0.0f)
        contentSize.height = _textDesiredHeight;
    setContentSize(contentSize);

    _tailoredTopY = contentSize.height;
    if (highestY > 0.0f)
        _tailoredTopY = contentSize.height + highestY;
    _tailoredBottomY = 0.0f;
    if (lowestY < -_textDesiredHeight)
        _tailoredBottomY = _textDesiredHeight + lowestY;
    return true;
}

void Label::recordLetterInfo(const Vec2& point, char16_t utf16Char, int letterIndex, int lineIndex)
{
    if (static_cast<size_t>(letterIndex) >= _lettersInfo.size())
        _lettersInfo.push_back(LetterInfo());
    LetterInfo& info = _lettersInfo[letterIndex];
    info.lineIndex = lineIndex;
    info.utf16Char = utf16Char;
    FontLetterDefinition letterDef;
    _fontAtlas->getLetterDefinitionForChar(utf16Char, letterDef);
    info.valid = letterDef.validDefinition;
    info.positionX = point.x;
    info.positionY = point.y;
}

void Label::recordPlaceholderInfo(int letterIndex, char16_t utf16Char)
{
    if (static_cast<size_t>(letterIndex) >= _lettersInfo.size())
        _lettersInfo.push_back(LetterInfo());
    _lettersInfo[letterIndex].utf16Char = utf16Char;
    _lettersInfo[letterIndex].valid = false;
}

void Label::computeAlignmentOffset()
{
    _linesOffsetX.clear();
    switch (_hAlignment)
    {
    case TextHAlignment::LEFT:
        _linesOffsetX.assign(_numberOfLines, 0.0f);
        break;
    case TextHAlignment::CENTER:
        for (float lineWidth : _linesWidth)
            _linesOffsetX.push_back((_contentSize.width - lineWidth) / 2.0f);
        break;
    case TextHAlignment::RIGHT:
        for (float lineWidth : _linesWidth)
            _linesOffsetX.push_back(_contentSize.width - lineWidth);
        break;
    }

    switch (_vAlignment)
    {
    case TextVAlignment::TOP:
        _letterOffsetY = _contentSize.height;
        break;
    case TextVAlignment::CENTER:
        _letterOffsetY = (_contentSize.height + _textDesiredHeight) / 2.0f;
        break;
    case TextVAlignment::BOTTOM:
        _letterOffsetY = _textDesiredHeight;
        break;
    }
}

bool Label::updateQuads()
{
    for (SpriteBatchNode* batchNode : _batchNodes)
        batchNode->getTextureAtlas()->removeAllQuads();

    FontLetterDefinition letterDef;
    for (int index = 0; index < _lengthOfString; ++index)
    {
        LetterInfo& info = _lettersInfo[index];
        if (!info.valid)
            continue;
        // A letter clipped away has no quad for a letter sprite to write.
        info.atlasIndex = -1;
        _fontAtlas->getLetterDefinitionForChar(info.utf16Char, letterDef);

        _reusedRect = Rect(letterDef.U, letterDef.V, letterDef.width, letterDef.height);
        float py = info.positionY + _letterOffsetY;

        if (_labelHeight > 0.0f)
        {
            if (py > _tailoredTopY)
            {
                const float clipTop = py - _tailoredTopY;
                _reusedRect.origin.y += clipTop;
                _reusedRect.size.height -= clipTop;
                py -= clipTop;
            }
            if (py - letterDef.height * _bmfontScale < _tailoredBottomY)
                _reusedRect.size.height = (py < _tailoredBottomY) ? 0.0f : (py - _tailoredBottomY);
        }

        const float lineOffsetX =
            static_cast<size_t>(info.lineIndex) < _linesOffsetX.size() ? _linesOffsetX[info.lineIndex] : 0.0f;
        if (_labelWidth > 0.0f)
        {
            const float px = info.positionX + letterDef.width / 2.0f * _bmfontScale + lineOffsetX;
            const float lineWidth =
                static_cast<size_t>(info.lineIndex) < _linesWidth.size() ? _linesWidth[info.lineIndex] : 0.0f;
            const bool outside = px > _contentSize.width || px < 0.0f;
            const bool clamped = outside && (!_enableWrap || lineWidth > _contentSize.width);
            if (clamped && _overflow == Overflow::CLAMP)
            {
                _reusedRect.size.width = 0.0f;
            }
            else if (clamped && _overflow == Overflow::SHRINK)
            {
                if (_contentSize.width > letterDef.width)
                    return false;
                _reusedRect.size.width = 0.0f;
            }
        }

        if (_reusedRect.size.height > 0.0f && _reusedRect.size.width > 0.0f &&
            static_cast<ssize_t>(_batchNodes.size()) > letterDef.textureID)
        {
            _reusedLetter->setTextureRect(_reusedRect, false, _reusedRect.size);
            _reusedLetter->setPosition(info.positionX + lineOffsetX, py);
            SpriteBatchNode* batchNode = _batchNodes.at(letterDef.textureID);
            info.atlasIndex = static_cast<int>(batchNode->getTextureAtlas()->getTotalQuads());
            updateLetterSpriteScale(_reusedLetter);
            batchNode->insertQuadFromSprite(_reusedLetter, info.atlasIndex);
        }
    }
    return true;
}

void Label::updateLabelLetters()
{
    FontLetterDefinition letterDef;
    for (auto it = _letters.begin(); it != _letters.end();)
    {
        const int letterIndex = it->first;
        Sprite* letterSprite = it->second;
        if (letterIndex >= _lengthOfString)
        {
            Node::removeChild(letterSprite, true);
            it = _letters.erase(it);
            continue;
        }

        const LetterInfo& info = _lettersInfo[letterIndex];
        _fontAtlas->getLetterDefinitionForChar(info.utf16Char, letterDef);
        const bool hasPage = static_cast<ssize_t>(_batchNodes.size()) > letterDef.textureID;
        if (hasPage)
            letterSprite->setTexture(_fontAtlas->getTexture(letterDef.textureID));
        if (hasPage && letterDef.width > 0.0f && letterDef.height > 0.0f && info.atlasIndex >= 0)
        {
            letterSprite->setTextureAtlas(_batchNodes.at(letterDef.textureID)->getTextureAtlas());
            letterSprite->setTextureRect(Rect(letterDef.U, letterDef.V, letterDef.width, letterDef.height));
            letterSprite->setAtlasIndex(info.atlasIndex);
        }
        else
        {
            letterSprite->setTextureAtlas(nullptr);
        }

        const float lineOffsetX =
            static_cast<size_t>(info.lineIndex) < _linesOffsetX.size() ? _linesOffsetX[info.lineIndex] : 0.0f;
        letterSprite->setPosition(info.positionX + letterDef.width / 2.0f + lineOffsetX,
                                  info.positionY - letterDef.height / 2.0f + _letterOffsetY);
        updateLetterSpriteScale(letterSprite);
        ++it;
    }
}

// Lowers the size one point at a time on scaled copies of the letter
// definitions, then rebuilds the font once at the first size that fits.
void Label::shrinkLabelToContentSize(const std::function<bool(void)>& lambda)
{
    const float fontSize = getRenderingFontSize();
    auto originalDefinitions = _fontAtlas->_letterDefinitions;
    auto workingDefinitions = originalDefinitions;
    const float originalLineHeight = _lineHeight;

    int step = 0;
    bool reachedZero = false;
    while (lambda())
    {
        ++step;
        const float newFontSize = fontSize - step;
        if (newFontSize <= 0.0f)
        {
            reachedZero = true;
            break;
        }
        const float scale = newFontSize / fontSize;
        std::swap(_fontAtlas->_letterDefinitions, workingDefinitions);
        _fontAtlas->scaleFontLetterDefinition(scale);
        _lineHeight = originalLineHeight * scale;
        wrapText();
        computeAlignmentOffset();
        workingDefinitions = originalDefinitions;
    }

    _lineHeight = originalLineHeight;
    std::swap(_fontAtlas->_letterDefinitions, originalDefinitions);

    if (step == 0)
        return;
    if (!reachedZero)
    {
        scaleFontSizeDown(fontSize - step);
        return;
    }
    // No size above zero fits: the font stays, and so must the layout that
    // goes with its definitions.
    wrapText();
    computeAlignmentOffset();
}

bool Label::isVerticalClamp()
{
    return _textDesiredHeight > _contentSize.height;
}

bool Label::isHorizontalClamp()
{
    if (_labelWidth <= 0.0f)
        return false;
    FontLetterDefinition letterDef;
    for (int index = 0; index < _lengthOfString; ++index)
    {
        const LetterInfo& info = _lettersInfo[index];
        if (!info.valid)
            continue;
        _fontAtlas->getLetterDefinitionForChar(info.utf16Char, letterDef);
        const float px = info.positionX + letterDef.width / 2.0f * _bmfontScale;
        if (!_enableWrap)
        {
            if (px > _contentSize.width)
                return true;
        }
        else
        {
            const float lineWidth =
                static_cast<size_t>(info.lineIndex) < _linesWidth.size() ? _linesWidth[info.lineIndex] : 0.0f;
            if (lineWidth > _contentSize.width && px > _contentSize.width)
                return true;
        }
    }
    return false;
}

// Effects, drawing and letter sprites

namespace {

// Takes the shared state of a built-in program; a missing one changes nothing.
void useBuiltInProgram(Node* node, const char* programName)
{
    GLProgramState* state = GLProgramState::getOrCreateWithGLProgramName(programName);
    if (state)
        node->setGLProgramState(state);
}

} // namespace

void Label::enableShadow(const Color4B& shadowColor, const Size& offset, int)
{
    _shadowEnabled = true;
    _shadowDirty = true;
    _shadowOffset = offset;
    _shadowColor3B = Color3B(shadowColor);
    _shadowOpacity = shadowColor.a;

    // A system-font label that is up to date shows the shadow at once; a dirty
    // one builds it with its next content update.
    if (!_systemFontDirty && !_contentDirty && _textSprite)
    {
        if (_shadowNode && Color4F(shadowColor) != _shadowColor4F)
        {
            KL_SAFE_RELEASE_NULL(_shadowNode);
            createShadowSpriteForSystemFont(makeSystemFontDefinition());
        }
        else if (_shadowNode)
        {
            _shadowNode->setPosition(Vec2(offset.width, offset.height));
        }
        else
        {
            createShadowSpriteForSystemFont(makeSystemFontDefinition());
        }
    }
    _shadowColor4F = Color4F(shadowColor);

    // The shadow pass draws the quads under a second transform, which needs a
    // program that takes the model-view matrix as a uniform.
    if (_currentLabelType == LabelType::BMFONT || _currentLabelType == LabelType::CHARMAP)
        useBuiltInProgram(this, GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
}

void Label::enableOutline(const Color4B& outlineColor, int outlineSize)
{
    if (outlineSize <= 0 && _currLabelEffect != LabelEffect::OUTLINE)
        return;

    if (_currentLabelType == LabelType::TTF)
    {
        _effectColorF = Color4F(outlineColor);
        if (outlineSize > 0 && _fontConfig.outlineSize != outlineSize)
        {
            // An outlined atlas holds outline and body in two channels.
            TTFConfig config = _fontConfig;
            config.outlineSize = outlineSize;
            setTTFConfig(config);
        }
    }
    else if (_effectColorF != Color4F(outlineColor) || _outlineSize != static_cast<float>(outlineSize))
    {
        _effectColorF = Color4F(outlineColor);
        _currLabelEffect = LabelEffect::OUTLINE;
        _contentDirty = true;
    }
    _outlineSize = static_cast<float>(outlineSize);
}

void Label::enableGlow(const Color4B& glowColor)
{
    if (_currentLabelType != LabelType::TTF)
        return;

    if (!_fontConfig.distanceFieldEnabled)
    {
        // The glow is drawn from a distance map, which excludes an outline.
        TTFConfig config = _fontConfig;
        config.outlineSize = 0;
        config.distanceFieldEnabled = true;
        if (!setTTFConfig(config))
            return;
        _contentDirty = true;
    }
    _currLabelEffect = LabelEffect::GLOW;
    _effectColorF = Color4F(glowColor);
    updateShaderProgram();
}

void Label::disableEffect()
{
    disableEffect(LabelEffect::GLOW);
    disableEffect(LabelEffect::OUTLINE);
    disableEffect(LabelEffect::SHADOW);
}

void Label::disableEffect(LabelEffect effect)
{
    switch (effect)
    {
    case LabelEffect::NORMAL:
        break;
    case LabelEffect::OUTLINE:
        if (_currLabelEffect == LabelEffect::OUTLINE)
        {
            if (_currentLabelType == LabelType::TTF)
            {
                TTFConfig config = _fontConfig;
                config.outlineSize = 0;
                setTTFConfig(config);
            }
            _currLabelEffect = LabelEffect::NORMAL;
            _contentDirty = true;
        }
        break;
    case LabelEffect::SHADOW:
        if (_shadowEnabled)
        {
            _shadowEnabled = false;
            KL_SAFE_RELEASE_NULL(_shadowNode);
            // Back on the one-command path, whose quads the renderer has
            // already transformed: the program must not apply the model-view
            // matrix a second time.
            if (_currentLabelType == LabelType::BMFONT || _currentLabelType == LabelType::CHARMAP)
                useBuiltInProgram(this, GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        }
        break;
    case LabelEffect::GLOW:
        if (_currLabelEffect == LabelEffect::GLOW)
        {
            _currLabelEffect = LabelEffect::NORMAL;
            updateShaderProgram();
        }
        break;
    case LabelEffect::ALL:
        disableEffect(LabelEffect::SHADOW);
        disableEffect(LabelEffect::GLOW);
        disableEffect(LabelEffect::OUTLINE);
        break;
    }
}

void Label::updateShaderProgram()
{
    const char* programName = nullptr;
    bool readsEffectColor = false;
    switch (_currLabelEffect)
    {
    case LabelEffect::OUTLINE:
        programName = GLProgram::SHADER_NAME_LABEL_OUTLINE;
        readsEffectColor = true;
        break;
    case LabelEffect::GLOW:
        if (_useDistanceField)
        {
            programName = GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;
            readsEffectColor = true;
        }
        break;
    default:
        if (_useDistanceField)
            programName = GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL;
        else if (_useA8Shader)
            programName = GLProgram::SHADER_NAME_LABEL_NORMAL;
        else if (_shadowEnabled)
            programName = GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR;
        else
            programName = GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP;
        break;
    }

    if (programName)
        useBuiltInProgram(this, programName);

    GLProgram* glProgram = getGLProgram();
    if (!glProgram)
        return;
    if (readsEffectColor)
        _uniformEffectColor = glGetUniformLocation(glProgram->getProgram(), "u_effectColor");
    _uniformTextColor = glGetUniformLocation(glProgram->getProgram(), "u_textColor");
}

void Label::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible || (_utf8Text.empty() && _children.empty()))
        return;
    if (_systemFontDirty || _contentDirty)
        updateContent();

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    if (!_utf8Text.empty() && _shadowEnabled && (_shadowDirty || (flags & FLAGS_DIRTY_MASK)))
    {
        // The shadow is the label drawn again from a position moved by the
        // offset; the node itself keeps its own.
        _position.x += _shadowOffset.width;
        _position.y += _shadowOffset.height;
        _transformDirty = _inverseDirty = true;
        _shadowTransform = transform(parentTransform);
        _position.x -= _shadowOffset.width;
        _position.y -= _shadowOffset.height;
        _transformDirty = _inverseDirty = true;
        _shadowDirty = false;
    }

    const bool visibleByCamera = isVisitableByVisitingCamera();
    if (_children.empty() && !_textSprite && !visibleByCamera)
        return;

    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    visitChildrenAround(renderer, flags, [&] { drawSelf(visibleByCamera, renderer, flags); });

    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void Label::drawSelf(bool visibleByCamera, Renderer* renderer, uint32_t flags)
{
    if (_textSprite)
        drawTextSprite(renderer, flags);
    else if (visibleByCamera && !_utf8Text.empty())
        draw(renderer, _modelViewTransform, flags);
}

void Label::drawTextSprite(Renderer* renderer, uint32_t parentFlags)
{
    if (_shadowNode)
        _shadowNode->visit(renderer, _modelViewTransform, parentFlags);
    _textSprite->visit(renderer, _modelViewTransform, parentFlags);
}

void Label::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!renderer || _batchNodes.empty() || _lengthOfString < 1)
        return;

    const Camera* visiting = Camera::getVisitingCamera();
    const Camera* defaultCamera = Camera::getDefaultCamera();
    if (visiting && visiting != defaultCamera)
        _insideBounds = renderer->checkVisibility(transform, _contentSize);
    else if ((flags & FLAGS_TRANSFORM_DIRTY) || (visiting && visiting->isViewProjectionUpdated()))
        _insideBounds = renderer->checkVisibility(transform, _contentSize);
    if (!_insideBounds)
        return;

    const bool onePage = _currentLabelType == LabelType::BMFONT || _currentLabelType == LabelType::CHARMAP;
    if (onePage && !_shadowEnabled)
    {
        for (auto& entry : _letters)
            entry.second->updateTransform();
        TextureAtlas* textureAtlas = _batchNodes.at(0)->getTextureAtlas();
        Texture2D* texture = textureAtlas->getTexture();
        _quadCommand.init(_globalZOrder, texture ? texture->getName() : 0, getGLProgramState(), _blendFunc,
                          textureAtlas->getQuads(), textureAtlas->getTotalQuads(), transform, flags);
        renderer->addCommand(&_quadCommand);
        return;
    }

    _customCommand.init(_globalZOrder, transform, flags);
    const bool transformUpdated = (flags & FLAGS_TRANSFORM_DIRTY) != 0;
    _customCommand.func = [this, transform, transformUpdated]() { onDraw(transform, transformUpdated); };
    renderer->addCommand(&_customCommand);
}

void Label::onDraw(const Mat4& transform, bool)
{
    GLProgram* glProgram = getGLProgram();
    if (!glProgram)
        return;
    glProgram->use();
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);

    if (_shadowEnabled)
        onDrawShadow(glProgram);

    glProgram->setUniformsForBuiltins(transform);
    for (auto& entry : _letters)
        entry.second->updateTransform();

    if (_currentLabelType == LabelType::TTF)
    {
        switch (_currLabelEffect)
        {
        case LabelEffect::OUTLINE:
            glProgram->setUniformLocationWith4f(_uniformTextColor, _textColorF.r, _textColorF.g, _textColorF.b,
                                                _textColorF.a);
            glProgram->setUniformLocationWith4f(_uniformEffectColor, _effectColorF.r, _effectColorF.g,
                                                _effectColorF.b, _effectColorF.a);
            for (SpriteBatchNode* batchNode : _batchNodes)
                batchNode->getTextureAtlas()->drawQuads();
            // The second drawing lays the body without its outline over the
            // first, so that a letter's outline never covers its neighbour.
            glProgram->setUniformLocationWith4f(_uniformEffectColor, _effectColorF.r, _effectColorF.g,
                                                _effectColorF.b, 0.0f);
            break;
        case LabelEffect::GLOW:
            glProgram->setUniformLocationWith4f(_uniformEffectColor, _effectColorF.r, _effectColorF.g,
                                                _effectColorF.b, _effectColorF.a);
            glProgram->setUniformLocationWith4f(_uniformTextColor, _textColorF.r, _textColorF.g, _textColorF.b,
                                                _textColorF.a);
            break;
        default:
            glProgram->setUniformLocationWith4f(_uniformTextColor, _textColorF.r, _textColorF.g, _textColorF.b,
                                                _textColorF.a);
            break;
        }
    }

    for (SpriteBatchNode* batchNode : _batchNodes)
        batchNode->getTextureAtlas()->drawQuads();
}

void Label::onDrawShadow(GLProgram* glProgram)
{
    Color3B savedColor;
    uint8_t savedOpacity = 0;
    std::vector<uint8_t> letterOpacities;
    if (_currentLabelType == LabelType::TTF)
    {
        glProgram->setUniformLocationWith4f(_uniformTextColor, _shadowColor4F.r, _shadowColor4F.g,
                                            _shadowColor4F.b, _shadowColor4F.a);
        if (_currLabelEffect == LabelEffect::OUTLINE || _currLabelEffect == LabelEffect::GLOW)
            glProgram->setUniformLocationWith4f(_uniformEffectColor, _shadowColor4F.r, _shadowColor4F.g,
                                                _shadowColor4F.b, _shadowColor4F.a);
    }
    else
    {
        // Vertex colours carry the colour of these labels: recolour the
        // quads for the pass and put them back afterwards.
        savedColor = _realColor;
        savedOpacity = _displayedOpacity;
        _displayedOpacity = _shadowOpacity;
        setColor(_shadowColor3B);
        // Letter sprites write their own quads from their own opacity; their
        // shadow takes the shadow opacity too, faded as far as the letter is.
        letterOpacities.reserve(_letters.size());
        for (auto& entry : _letters)
        {
            auto* letter = static_cast<LabelLetter*>(entry.second);
            const uint8_t own = letter->_displayedOpacity;
            letterOpacities.push_back(own);
            letter->_displayedOpacity =
                savedOpacity == 0 ? _shadowOpacity
                                  : static_cast<uint8_t>(std::min(255, _shadowOpacity * own / savedOpacity));
            letter->updateColor();
        }
    }

    glProgram->setUniformsForBuiltins(_shadowTransform);
    for (auto& entry : _letters)
        entry.second->updateTransform();
    for (SpriteBatchNode* batchNode : _batchNodes)
        batchNode->getTextureAtlas()->drawQuads();

    if (_currentLabelType != LabelType::TTF)
    {
        size_t i = 0;
        for (auto& entry : _letters)
            static_cast<LabelLetter*>(entry.second)->_displayedOpacity = letterOpacities[i++];
        _displayedOpacity = savedOpacity;
        setColor(savedColor);
    }
}

Sprite* Label::getLetter(int letterIndex)
{
    if (_systemFontDirty || _currentLabelType == LabelType::STRING_TEXTURE)
        return nullptr;
    if (_contentDirty)
        updateContent();
    if (_textSprite || !_fontAtlas || letterIndex < 0 || letterIndex >= _lengthOfString ||
        static_cast<size_t>(letterIndex) >= _lettersInfo.size())
        return nullptr;
    const LetterInfo& info = _lettersInfo[letterIndex];
    if (!info.valid)
        return nullptr;

    auto found = _letters.find(letterIndex);
    if (found != _letters.end())
        return found->second;

    FontLetterDefinition letterDef;
    _fontAtlas->getLetterDefinitionForChar(info.utf16Char, letterDef);
    const bool hasPage = static_cast<ssize_t>(_batchNodes.size()) > letterDef.textureID;
    LabelLetter* letter = nullptr;
    if (letterDef.width <= 0.0f || letterDef.height <= 0.0f || !hasPage)
    {
        letter = LabelLetter::create();
    }
    else
    {
        letter = LabelLetter::createWithTexture(_fontAtlas->getTexture(letterDef.textureID),
                                                Rect(letterDef.U, letterDef.V, letterDef.width, letterDef.height));
        if (letter)
        {
            letter->setTextureAtlas(_batchNodes.at(letterDef.textureID)->getTextureAtlas());
            letter->setAtlasIndex(info.atlasIndex);
            const float lineOffsetX =
                static_cast<size_t>(info.lineIndex) < _linesOffsetX.size() ? _linesOffsetX[info.lineIndex] : 0.0f;
            letter->setPosition(info.positionX + letterDef.width / 2.0f + lineOffsetX,
                                info.positionY - letterDef.height / 2.0f + _letterOffsetY);
            // The quad was laid out at the letter scale; the sprite must
            // rewrite it at the same one.
            updateLetterSpriteScale(letter);
            // Placed before the opacity writes the sprite's quad into the
            // page, so that the page never holds an unplaced quad.
            letter->updateTransform();
            letter->setOpacity(_realOpacity);
            // The quad already shows the label's colour; the sprite must not
            // write it back white.
            letter->updateDisplayedColor(_displayedColor);
        }
    }
    if (!letter)
    {
        log("Label: could not make the sprite of letter %d", letterIndex);
        return nullptr;
    }

    addChild(letter);
    _letters[letterIndex] = letter;
    return letter;
}

void Label::updateLetterSpriteScale(Sprite* sprite)
{
    if (_currentLabelType == LabelType::BMFONT && _bmFontSize > 0.0f)
        sprite->setScale(_bmfontScale);
    else if (std::fabs(_bmFontSize) < FLT_EPSILON)
        sprite->setScale(0.0f);
    else
        sprite->setScale(1.0f);
}

} // namespace kiln
