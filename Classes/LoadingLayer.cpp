#include "LoadingLayer.h"

#include <new>

#include "2d/FadeIn.h"
#include "2d/FadeOut.h"
#include "2d/FadeTo.h"
#include "2d/Hide.h"
#include "2d/RemoveSelf.h"
#include "2d/RepeatForever.h"
#include "2d/RotateBy.h"
#include "2d/Sequence.h"
#include "2d/Sprite.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Log.h"

namespace {

const char* const kSpinnerImage = "res/loading.png";
constexpr float kFadeSeconds = 0.2f;
constexpr uint8_t kBackdropOpacity = 128;
// One full turn of the spinner, in seconds.
constexpr float kTurnSeconds = 0.5f;
// The spinner's fade in or out, so that a later one replaces it.
constexpr int kSpinnerFadeTag = 1;

} // namespace

LoadingLayer* LoadingLayer::create()
{
    auto* layer = new (std::nothrow) LoadingLayer();
    if (layer && layer->init())
    {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

LoadingLayer::~LoadingLayer() = default;

bool LoadingLayer::init()
{
    if (!Layer::init())
        return false;
    _on = false;

    _backdrop = kiln::LayerColor::create(kiln::Color4B(0, 0, 0, 0));
    if (!_backdrop)
        return false;
    addChild(_backdrop);

    // Registered for the backdrop, so it is offered touches above whatever
    // the overlay covers; it claims (and swallows) only while the overlay is on.
    auto* listener = kiln::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](kiln::Touch*, kiln::Event*) { return _on; };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, _backdrop);

    _spinner = kiln::Sprite::create(kSpinnerImage);
    if (!_spinner)
    {
        kiln::log("LoadingLayer: cannot load the spinner %s", kSpinnerImage);
        return false;
    }
    const kiln::Size visible = kiln::Director::getInstance()->getVisibleSize();
    _spinner->setPosition(visible.width / 2, visible.height / 2);
    _spinner->setOpacity(0);
    // Hidden while off: it turns all the time, and a turn nobody can see
    // must not cost a frame.
    _spinner->setVisible(false);
    addChild(_spinner);
    _spinner->runAction(kiln::RepeatForever::create(kiln::RotateBy::create(kTurnSeconds, 360.0f)));
    return true;
}

void LoadingLayer::on()
{
    _on = true;
    _spinner->stopActionByTag(kSpinnerFadeTag);
    _spinner->setVisible(true);
    kiln::Action* fade = kiln::FadeIn::create(kFadeSeconds);
    fade->setTag(kSpinnerFadeTag);
    _spinner->runAction(fade);
    _backdrop->runAction(kiln::FadeTo::create(kFadeSeconds, kBackdropOpacity));
}

void LoadingLayer::off()
{
    _on = false;
    _backdrop->runAction(kiln::FadeOut::create(kFadeSeconds));
    _spinner->stopActionByTag(kSpinnerFadeTag);
    kiln::Action* fade = kiln::Sequence::create(kiln::FadeOut::create(kFadeSeconds), kiln::Hide::create(), nullptr);
    fade->setTag(kSpinnerFadeTag);
    _spinner->runAction(fade);
}

void LoadingLayer::remove()
{
    runAction(kiln::RemoveSelf::create(true));
}
