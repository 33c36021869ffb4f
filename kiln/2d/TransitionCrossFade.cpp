/*
 * Renders each scene once into a texture as the transition enters, then fades the outgoing picture
 * to opacity 0 above the incoming one. When the fade ends, its sequence calls hideOutShowIn and
 * then finish, which leads to the scene switch. The empty draw keeps the base class from visiting
 * the live scenes, so what shows is the transition's own children.
 */
#include "2d/TransitionCrossFade.h"

#include <new>

#include "2d/CallFunc.h"
#include "2d/FadeTo.h"
#include "2d/Layer.h"
#include "2d/RenderTexture.h"
#include "2d/Sequence.h"
#include "2d/Sprite.h"
#include "base/Director.h"
#include "base/Log.h"

namespace kiln {

TransitionCrossFade* TransitionCrossFade::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionCrossFade();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

namespace {
constexpr GLuint kDepth24Stencil8 = 0x88F0;
} // namespace

RenderTexture* TransitionCrossFade::createPicture(Scene* scene)
{
    const Size& size = Director::getInstance()->getWinSize();
    // The casts drop any fraction: a window 800.5 points wide gives a picture 800 wide.
    RenderTexture* picture = RenderTexture::create(static_cast<int>(size.width), static_cast<int>(size.height),
                                                   Texture2D::PixelFormat::RGBA8888, kDepth24Stencil8);
    if (!picture)
        return nullptr;
    picture->getSprite()->setAnchorPoint(Vec2(0.5f, 0.5f));
    picture->setPosition(size.width / 2, size.height / 2);
    picture->setAnchorPoint(Vec2(0.5f, 0.5f));
    // Queued now, drawn into the texture when the frame renders.
    picture->begin();
    scene->visit();
    picture->end();
    return picture;
}

void TransitionCrossFade::onEnter()
{
    TransitionScene::onEnter();

    LayerColor* layer = LayerColor::create(Color4B(0, 0, 0, 0));
    RenderTexture* inPicture = createPicture(_inScene);
    // The second picture is tried only if the first was made, so one null test covers both
    // failures.
    RenderTexture* outPicture = inPicture ? createPicture(_outScene) : nullptr;
    if (!outPicture)
    {
        // Without pictures nothing would end the transition, and the events
        // would stay off: switch straight over.
        const Size& size = Director::getInstance()->getWinSize();
        log("TransitionCrossFade: no picture of %g x %g points; switching without a blend", size.width, size.height);
        finish();
        return;
    }

    inPicture->getSprite()->setBlendFunc(BlendFunc{GL_ONE, GL_ONE});
    // The outgoing picture is weighted by its alpha: at opacity 0 it adds nothing and leaves the
    // incoming picture beneath unchanged.
    outPicture->getSprite()->setBlendFunc(BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
    layer->addChild(inPicture);
    layer->addChild(outPicture);
    inPicture->getSprite()->setOpacity(255);
    outPicture->getSprite()->setOpacity(255);

    // With a _duration of 2 the opacity goes from 255 to 0 in 2 seconds, and the two calls follow
    // at once.
    outPicture->getSprite()->runAction(Sequence::create(FadeTo::create(_duration, 0), CallFunc::create(this, KL_CALLFUNC_SELECTOR(TransitionScene::hideOutShowIn)), CallFunc::create(this, KL_CALLFUNC_SELECTOR(TransitionScene::finish)), nullptr));
    addChild(layer, 2, FADE_TAG);
}

void TransitionCrossFade::onExit()
{
    // When onEnter switched straight over, the layer was never added and no child has this tag.
    removeChildByTag(FADE_TAG, false);
    TransitionScene::onExit();
}

void TransitionCrossFade::draw(Renderer* /*renderer*/, const Mat4& /*transform*/, uint32_t /*flags*/)
{
}

} // namespace kiln
