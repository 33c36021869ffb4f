/*
 * Switches a label's effects on and off, picks the matching shader program and draws the result.
 * The setters record the effect and mark content or shadow dirty; visit then updates the content,
 * works out the shadow's transform and lets drawSelf choose between the system-font sprites and
 * the atlas quads. Single-page labels without a shadow go out as one quad command, while the
 * others queue a custom command whose onDraw runs the shadow pass before the text. Outline and
 * glow share the field _currLabelEffect and so exclude each other, whereas the shadow has its own
 * flag and combines with either.
 */
#include "2d/Label.h"

#include <algorithm>
#include <vector>

#include "2d/Camera.h"
#include "2d/LabelLetter.h"
#include "2d/Sprite.h"
#include "2d/SpriteBatchNode.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

// Label: the shadow, outline and glow effects, colour and blending, and the
// drawing of the quads or of the system-font sprites.

namespace kiln {

// Effects

namespace {

// Takes the shared state of a built-in program; a missing one changes nothing.
void useBuiltInProgram(Node* node, const char* programName)
{
    GLProgramState* state = GLProgramState::getOrCreateWithGLProgramName(programName);
    if (state)
        node->setGLProgramState(state);
}

} // namespace

// Stores offset, colour and opacity for both kinds of shadow: visit and onDrawShadow use them to
// draw atlas quads a second time, while a system-font label gets a second sprite. The unnamed last
// parameter has no effect.
void Label::enableShadow(const Color4B& shadowColor, const Size& offset, int)
{
    markPictureChanged();
    _shadowEnabled = true;
    markShadowDirty();
    _shadowOffset = offset;
    _shadowColor3B = Color3B(shadowColor);
    _shadowOpacity = shadowColor.a;

    // A system-font label that is up to date shows the shadow at once; a dirty
    // one builds it with its next content update.
    if (!_systemFontDirty && !_contentDirty && _textSprite)
    {
        // A changed colour needs a newly built shadow sprite; with the same colour, the existing
        // one is just moved to the new offset.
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
    // Stored last, because the test above compares the new colour with the one the present shadow
    // sprite was built for. Moved further up, the two would be equal and a change of colour would
    // go unnoticed.
    _shadowColor4F = Color4F(shadowColor);

    // The shadow pass draws the quads under a second transform, which needs a
    // program that takes the model-view matrix as a uniform.
    if (_currentLabelType == LabelType::BMFONT || _currentLabelType == LabelType::CHARMAP)
        useBuiltInProgram(this, GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
}

// A size of zero or less is ignored unless an outline is already on. TTF labels take the outline
// from their font configuration and its colour from a uniform; for the other types a change of
// colour or size leads to a content rebuild.
void Label::enableOutline(const Color4B& outlineColor, int outlineSize)
{
    markPictureChanged();
    if (outlineSize <= 0 && _currLabelEffect != LabelEffect::OUTLINE)
        return;

    if (_currentLabelType == LabelType::TTF)
    {
        _effectColorF = Color4F(outlineColor);
        // The configuration is replaced just when the size differs. A change of colour alone needs
        // no new atlas, as onDraw passes _effectColorF to the program at each drawing.
        if (outlineSize > 0 && _fontConfig.outlineSize != outlineSize)
        {
            // An outlined atlas holds outline and body in two channels.
            TTFConfig config = _fontConfig;
            config.outlineSize = outlineSize;
            // The new size is set on a copy, so _fontConfig still describes the font in use when
            // setTTFConfig is called.
            setTTFConfig(config);
        }
    }
    else if (_effectColorF != Color4F(outlineColor) || _outlineSize != static_cast<float>(outlineSize))
    {
        _effectColorF = Color4F(outlineColor);
        _currLabelEffect = LabelEffect::OUTLINE;
        markContentDirty();
    }
    _outlineSize = static_cast<float>(outlineSize);
}

// Works for TTF labels alone and leaves other types unchanged. The font must have a distance field
// before the glow program can be chosen, so the configuration is switched first and the effect
// recorded after that.
void Label::enableGlow(const Color4B& glowColor)
{
    markPictureChanged();
    if (_currentLabelType != LabelType::TTF)
        return;

    if (!_fontConfig.distanceFieldEnabled)
    {
        // The glow is drawn from a distance map, which excludes an outline.
        TTFConfig config = _fontConfig;
        config.outlineSize = 0;
        config.distanceFieldEnabled = true;
        // When the font cannot be switched, the effect and its colour stay as they were, so the
        // label does not claim a glow that it has no distance map for.
        if (!setTTFConfig(config))
            return;
        markContentDirty();
    }
    // Must precede updateShaderProgram, which selects the program by this field.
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

// Turns one effect off if it is the one in force, and otherwise leaves the label's effect state
// alone. Asking for GLOW on an outlined label therefore does not remove the outline. ALL calls
// back into this method once for each effect.
void Label::disableEffect(LabelEffect effect)
{
    markPictureChanged();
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
                // The font goes back to an atlas without an outline before the effect is reset;
                // the content is then marked dirty so that the letters are laid out again.
                setTTFConfig(config);
            }
            _currLabelEffect = LabelEffect::NORMAL;
            markContentDirty();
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
            // Removing a glow needs no new layout: the distance-field font stays in use and just
            // the program changes, from the glow to the normal one.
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

// Chooses the program from the effect, the kind of font and the shadow, then looks up the uniforms
// that onDraw fills in. Without an effect the order of tests matters: distance field comes before
// alpha-only texture, and the shadow decides last, between the two plain programs.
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
        // Without a distance field no program is selected for the glow, and the node keeps the one
        // it has.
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
    // Locations belong to one linked program, so they are fetched again whenever this method may
    // have changed it. The effect colour is looked up just for the outline and glow programs.
    if (readsEffectColor)
        _uniformEffectColor = glGetUniformLocation(glProgram->getProgram(), "u_effectColor");
    _uniformTextColor = glGetUniformLocation(glProgram->getProgram(), "u_textColor");
}

// Drawing

void Label::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // A label without text still goes on when it has children, since they have to be visited.
    if (!_visible || (_utf8Text.empty() && _children.empty()))
        return;
    // Content comes before processParentFlags because a new layout can change the content size,
    // and with it the transform computed there.
    if (_systemFontDirty || _contentDirty)
        updateContent();

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    // The shadow transform is kept between frames and computed again when the offset was marked
    // dirty or the node or a parent has moved.
    if (!_utf8Text.empty() && _shadowEnabled && (_shadowDirty || (flags & FLAGS_DIRTY_MASK)))
    {
        // The shadow is the label drawn again from a position moved by the
        // offset; the node itself keeps its own.
        _position.x += _shadowOffset.width;
        _position.y += _shadowOffset.height;
        // Without the dirty marks transform() could return its cached matrix and ignore the
        // shifted position. They are set again after the position is put back, so that the shifted
        // matrix is not kept as the node's own.
        _transformDirty = _inverseDirty = true;
        _shadowTransform = transform(parentTransform);
        _position.x -= _shadowOffset.width;
        _position.y -= _shadowOffset.height;
        _transformDirty = _inverseDirty = true;
        _shadowDirty = false;
    }

    const bool visibleByCamera = isVisitableByVisitingCamera();
    // The text sprite and the children are visited even when the label is out of view, so the
    // early exit applies when neither exists.
    if (_children.empty() && !_textSprite && !visibleByCamera)
        return;

    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    // The label's own drawing is passed in as a callback, which lets the helper place it among the
    // children.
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

// The shadow is visited first so that the text lies over it. Both sprites take the label's
// model-view transform as their parent transform.
void Label::drawTextSprite(Renderer* renderer, uint32_t parentFlags)
{
    if (_shadowNode)
        _shadowNode->visit(renderer, _modelViewTransform, parentFlags);
    _textSprite->visit(renderer, _modelViewTransform, parentFlags);
}

// Queues the drawing of atlas quads and issues no GL calls itself. A label with a single page and
// no shadow needs no uniforms of its own and can use a plain quad command; anything else needs the
// custom command.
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
        // Letter sprites write their moved quads into the atlas here, before the command is given
        // the quad array and its count.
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
    // The matrix is captured by value because the function runs later, when the argument reference
    // may be gone. The label is captured as a bare pointer, so it has to outlive the queued
    // command.
    _customCommand.func = [this, transform, transformUpdated]() { onDraw(transform, transformUpdated); };
    renderer->addCommand(&_customCommand);
}

// Runs when the renderer executes the custom command. The shadow is drawn first, and after it the
// matrices, letter quads and colour uniforms are set again, since the shadow pass has changed
// them.
void Label::onDraw(const Mat4& transform, bool)
{
    GLProgram* glProgram = getGLProgram();
    if (!glProgram)
        return;
    glProgram->use();
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);

    if (_shadowEnabled)
        onDrawShadow(glProgram);

    // Replaces the shadow's matrix with that of the text; without this the text would land on top
    // of its shadow.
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
            // First of the two drawings of an outlined text: the effect colour has its full alpha
            // here, so the outlines of all the letters are laid down before the bodies.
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

    // For an outlined TTF label this is the second drawing, with the effect alpha at 0; in the
    // other cases it is the single drawing of the text.
    for (SpriteBatchNode* batchNode : _batchNodes)
        batchNode->getTextureAtlas()->drawQuads();
}

// Draws the same quads under _shadowTransform. TTF labels are recoloured by uniforms, so nothing
// has to be put back in the quads. Other labels have their vertex colours changed for the pass,
// and their colour and opacities are saved before and restored after it.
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
        // The opacity has to be in place before setColor, because updateColor takes the vertex
        // alpha from _displayedOpacity.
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
            // Scales the shadow's opacity by the letter's share of the label's: with a shadow of
            // 128, a letter at 100 and a label at 200, the result is 64. A letter more opaque than
            // its label could exceed a byte, hence the limit of 255, and a label opacity of 0
            // would be a division by zero.
            letter->_displayedOpacity =
                savedOpacity == 0 ? _shadowOpacity
                                  : static_cast<uint8_t>(std::min(255, _shadowOpacity * own / savedOpacity));
            letter->updateColor();
        }
    }

    // The matrix uniforms are set before the letters update and the pages draw, so that this pass
    // lands at the shifted position.
    glProgram->setUniformsForBuiltins(_shadowTransform);
    for (auto& entry : _letters)
        entry.second->updateTransform();
    for (SpriteBatchNode* batchNode : _batchNodes)
        batchNode->getTextureAtlas()->drawQuads();

    if (_currentLabelType != LabelType::TTF)
    {
        size_t i = 0;
        // The saved values are matched by position alone. This holds because _letters is walked in
        // the same order both times and must not gain or lose entries in between.
        for (auto& entry : _letters)
            static_cast<LabelLetter*>(entry.second)->_displayedOpacity = letterOpacities[i++];
        // The opacities go back before setColor, so that the recolouring it brings about already
        // works with the values of the text and not those of the shadow.
        _displayedOpacity = savedOpacity;
        setColor(savedColor);
    }
}

// Colour and blending

void Label::setBlendFunc(const BlendFunc& blendFunc)
{
    _blendFunc = blendFunc;
    _blendFuncDirty = true;
    markPictureChanged();
    if (_textSprite)
    {
        // System-font text is drawn by its own sprites, which carry their own blend function, so
        // the new one is handed on to the text and to its shadow.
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
    markPictureChanged();
    // The flag is an input of vertexColor, so colours already in the quads are out of date once it
    // changes.
    updateColor();
}

// Writes one colour to the four corners of every quad on every page. Before the first layout there
// are no pages and nothing happens; alignText calls this after filling the quads, which is how new
// letters get their colour.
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
    // The base class goes first because it works out _displayedColor, which is then passed as the
    // parent colour to the sprites and letters below.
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
    // As with the colour, _displayedOpacity must be current before it is handed down; the letters
    // then fade along with the label.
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

} // namespace kiln
