/*
 * Lays a colour layer over the scenes, fades it in, swaps the scenes behind it, fades it out and
 * calls finish. The colour passes from create through initWithDuration into _color, which onEnter
 * reads when it builds the layer.
 */
#include "2d/TransitionFade.h"

#include <new>

#include "2d/CallFunc.h"
#include "2d/FadeIn.h"
#include "2d/FadeOut.h"
#include "2d/Layer.h"
#include "2d/Sequence.h"

namespace kiln {

TransitionFade* TransitionFade::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionFade();
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

TransitionFade* TransitionFade::create(float duration, Scene* scene, const Color3B& color)
{
    auto* transition = new (std::nothrow) TransitionFade();
    if (transition && transition->initWithDuration(duration, scene, color))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

bool TransitionFade::initWithDuration(float duration, Scene* scene)
{
    return initWithDuration(duration, scene, Color3B::BLACK);
}

bool TransitionFade::initWithDuration(float duration, Scene* scene, const Color3B& color)
{
    if (!TransitionScene::initWithDuration(duration, scene))
        return false;
    // Alpha starts at 0, so the layer is invisible until FadeIn raises it.
    _color = Color4B(color.r, color.g, color.b, 0);
    return true;
}

void TransitionFade::onEnter()
{
    TransitionScene::onEnter();

    LayerColor* layer = LayerColor::create(_color);
    // Hidden until hideOutShowIn runs, since the base class draws the incoming scene over the
    // outgoing one.
    _inScene->setVisible(false);
    addChild(layer, 2, FADE_TAG);
    Node* cover = getChildByTag(FADE_TAG);

    // A duration of 1 gives 0.5 seconds of covering and 0.5 of uncovering; the swap falls between
    // them, when the layer is at its most opaque.
    const float half = _duration / 2;
    cover->runAction(Sequence::create(FadeIn::create(half), CallFunc::create(this, KL_CALLFUNC_SELECTOR(TransitionScene::hideOutShowIn)), FadeOut::create(half), CallFunc::create(this, KL_CALLFUNC_SELECTOR(TransitionScene::finish)), nullptr));
}

void TransitionFade::onExit()
{
    TransitionScene::onExit();
    removeChildByTag(FADE_TAG, false);
}

} // namespace kiln
