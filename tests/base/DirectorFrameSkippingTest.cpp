// A director that leaves out unchanged frames, checked against the picture:
// whenever a frame is left out, drawing it would have given the picture on
// screen, and the frame's time step, count and events are those of a drawn
// frame. The scene is drawn for real (llvmpipe) into the test's window.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "2d/CallFunc.h"
#include "2d/DrawNode.h"
#include "2d/FadeTo.h"
#include "2d/Label.h"
#include "2d/Layer.h"
#include "2d/MoveBy.h"
#include "2d/RotateBy.h"
#include "2d/DelayTime.h"
#include "2d/Scene.h"
#include "2d/Sequence.h"
#include "2d/Sprite.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "2d/ActionManager.h"
#include "base/PoolManager.h"
#include "base/Scheduler.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "platform/FileUtils.h"
#include "renderer/GLProgramCache.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "support/GLTestFixture.h"
#include "support/PropertyCheck.h"
#include "support/StubGLView.h"
#include "support/TestDirector.h"

using kiln::Color3B;
using kiln::Color4B;
using kiln::Color4F;
using kiln::Director;
using kiln::Node;
using kiln::Rect;
using kiln::Vec2;

namespace {

constexpr int kSize = kiln::testing::GLTestFixture::kWidth;
constexpr int kTexture = 16;

// Everything a generated sequence may do: a change to a node in the scene,
// below a hidden node or out of the scene, an action, a timer, a frame.
struct Step
{
    enum Kind
    {
        Move,
        Turn,
        Scale,
        Anchor,
        Show,
        Hide,
        Order,
        GlobalOrder,
        Colour,
        Opacity,
        CascadeOpacity,
        AddChild,
        Remove,
        TextureRect,
        Flip,
        Text,
        Dot,
        ClearDrawing,
        LayerColour,
        LayerSize,
        Texels,
        Sampling,
        ClearColour,
        MoveAction,
        FadeAction,
        TurnAction,
        DelayedCall,
        Timer,
        SameValue,
        Scroll,
        ViewSize,
        Pause,
        Resume,
        Frame
    };
    Kind kind = Frame;
    int node = 0;
    int a = 0;
    int b = 0;
};

const char* const kKindNames[] = {"Move",      "Turn",       "Scale",       "Anchor",      "Show",        "Hide",
                                  "Order",     "GlobalOrder", "Colour",     "Opacity",     "CascadeOpacity",
                                  "AddChild",  "Remove",     "TextureRect", "Flip",        "Text",        "Dot",
                                  "ClearDrawing", "LayerColour", "LayerSize", "Texels",    "Sampling",    "ClearColour",
                                  "MoveAction", "FadeAction", "TurnAction", "DelayedCall", "Timer",      "SameValue",
                                  "Scroll",    "ViewSize",   "Pause",      "Resume",      "Frame"};

std::string describe(const std::vector<Step>& steps, size_t upTo)
{
    std::ostringstream out;
    for (size_t i = 0; i <= upTo && i < steps.size(); ++i)
        out << kKindNames[steps[i].kind] << "(" << steps[i].node << "," << steps[i].a << "," << steps[i].b << ") ";
    return out.str();
}

void showValue(const Step& step, std::ostream& out)
{
    out << kKindNames[step.kind] << "(" << step.node << "," << step.a << "," << step.b << ")";
}

rc::Gen<Step> genStep()
{
    return rc::gen::exec([] {
        Step step;
        // Frames are about half of the steps: a change often lands alone in
        // its frame, and changes also pile up between frames.
        step.kind = *rc::gen::weightedElement<Step::Kind>(
            {{2, Step::Move},        {1, Step::Turn},         {1, Step::Scale},       {1, Step::Anchor},
             {2, Step::Show},        {2, Step::Hide},         {1, Step::Order},       {1, Step::GlobalOrder},
             {1, Step::Colour},      {1, Step::Opacity},      {1, Step::CascadeOpacity}, {1, Step::AddChild},
             {1, Step::Remove},      {1, Step::TextureRect},  {1, Step::Flip},        {1, Step::Text},
             {1, Step::Dot},         {1, Step::ClearDrawing}, {1, Step::LayerColour}, {1, Step::LayerSize},
             {1, Step::Texels},      {1, Step::Sampling},     {1, Step::ClearColour}, {1, Step::MoveAction},
             {1, Step::FadeAction},  {1, Step::TurnAction},   {1, Step::DelayedCall}, {1, Step::Timer},
             {2, Step::SameValue},   {2, Step::Scroll},       {1, Step::ViewSize},    {1, Step::Pause},
             {1, Step::Resume},      {45, Step::Frame}});
        step.node = *rc::gen::inRange(0, 64);
        step.a = *rc::gen::inRange(0, 256);
        step.b = *rc::gen::inRange(0, 256);
        return step;
    });
}

// A node whose drawing follows a counter of its own, as a clock's face
// would: no setter tells when it changes.
class OwnStateNode : public Node
{
public:
    static OwnStateNode* create()
    {
        auto* node = new OwnStateNode();
        node->init();
        node->autorelease();
        return node;
    }

    // A small square of the window in a colour of the count's.
    void draw(kiln::Renderer* renderer, const kiln::Mat4& transform, uint32_t flags) override
    {
        _command.init(_globalZOrder, transform, flags);
        _command.setRedrawsEveryFrame(true);
        _command.func = [this] {
            ++drawn;
            glEnable(GL_SCISSOR_TEST);
            glScissor(200, 200, 8, 8);
            glClearColor((drawn % 5) / 5.0f, 0.5f, 0.5f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        };
        renderer->addCommand(&_command);
    }

    int drawn = 0;

private:
    kiln::CustomCommand _command;
};

// The director with a window-less view over the test's GL context, a scene
// of sprites (some nested), a label, a drawing, a colour layer and nodes
// kept out of the scene, and the events of each frame counted.
class SkippingStage
{
public:
    void setUp()
    {
        _director = kiln::testing::TestDirector::install();
        _view = new kiln::testing::StubGLView();
        _view->setFrameSize(kSize, kSize);
        _view->setDesignResolutionSize(kSize, kSize, ResolutionPolicy::SHOW_ALL);
        _director->setOpenGLView(_view);
        _director->setProjection(Director::Projection::_2D);
        _director->getEventDispatcher()->setEnabled(true);
        _director->setSkipsUnchangedFrames(true);
        kiln::FileUtils::getInstance()->addSearchPath(std::string(KILN_TEST_SOURCE_DIR) + "/..");
        for (const char* name : {Director::EVENT_BEFORE_UPDATE, Director::EVENT_AFTER_UPDATE,
                                 Director::EVENT_AFTER_VISIT, Director::EVENT_AFTER_DRAW})
        {
            std::string event = name;
            _listeners.push_back(_director->getEventDispatcher()->addCustomEventListener(
                name, [this, event](kiln::EventCustom*) { _events.push_back(event); }));
        }
        buildTexture();
        buildScene();
        _director->runWithScene(_scene);
        _pixels.assign(static_cast<size_t>(kSize) * kSize * 4, 0);
    }

    void tearDown()
    {
        // Actions hold their nodes, also those a step took out of the scene:
        // they go first, so that every node and its font go with the scene.
        _director->getActionManager()->removeAllActions();
        for (Node* node : _nodes)
        {
            _director->getScheduler()->unscheduleAllForTarget(node);
            node->release();
        }
        _nodes.clear();
        KL_SAFE_RELEASE(_texture);
        _director->end();
        _director->mainLoop();
        KL_SAFE_RELEASE(_view);
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
        kiln::GLProgramCache::destroyInstance();
        kiln::GL::invalidateStateCache();
    }

    // Runs the steps; the first broken promise, with the steps up to it,
    // or empty.
    std::string run(const std::vector<Step>& steps)
    {
        // The first frame switches to the scene and is always drawn.
        std::string failure = frame(1.0f / 60);
        for (size_t i = 0; i < steps.size() && failure.empty(); ++i)
        {
            apply(steps[i]);
            if (steps[i].kind == Step::Frame)
                failure = frame(kSteps[steps[i].a % 4]);
            if (!failure.empty())
                failure += "\nafter " + describe(steps, i);
        }
        // Whatever the sequence left pending is drawn by the frames after it.
        for (int i = 0; i < 3 && failure.empty(); ++i)
        {
            failure = frame(0.1f);
            if (!failure.empty())
                failure += "\nin frame " + std::to_string(i + 1) + " after " + describe(steps, steps.size());
        }
        return failure;
    }

    Director* director() const { return _director; }

    static constexpr float kSteps[4] = {0.0f, 1.0f / 60, 0.05f, 0.3f};

    void buildTexture()
    {
        std::vector<uint8_t> texels(kTexture * kTexture * 4);
        for (int y = 0; y < kTexture; ++y)
        {
            for (int x = 0; x < kTexture; ++x)
            {
                uint8_t* texel = &texels[(y * kTexture + x) * 4];
                texel[0] = static_cast<uint8_t>(x * 16);
                texel[1] = static_cast<uint8_t>(y * 16);
                texel[2] = static_cast<uint8_t>(((x / 4 + y / 4) % 2) * 255);
                texel[3] = 255;
            }
        }
        _texture = new kiln::Texture2D();
        _texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size()),
                               kiln::Texture2D::PixelFormat::RGBA8888, kTexture, kTexture,
                               kiln::Size(kTexture, kTexture));
    }

    Node* keep(Node* node)
    {
        node->retain();
        _nodes.push_back(node);
        return node;
    }

    void buildScene()
    {
        _scene = kiln::Scene::create();
        _layer = static_cast<kiln::LayerColor*>(keep(kiln::LayerColor::create(Color4B(40, 90, 160, 200), 120, 90)));
        _layer->setPosition(20, 30);
        _scene->addChild(_layer);
        for (int i = 0; i < 6; ++i)
        {
            kiln::Sprite* sprite =
                kiln::Sprite::createWithTexture(_texture, Rect(0, 0, kTexture, kTexture));
            keep(sprite);
            sprite->setScale(2.0f);
            // Overlapping, so that their order shows.
            sprite->setPosition(30.0f + 22 * i, 60.0f + 14 * (i % 3));
            // Every other sprite below the one before it.
            Node* parent = i % 2 == 1 ? _nodes[_nodes.size() - 2] : static_cast<Node*>(_scene);
            parent->addChild(sprite);
        }
        // Two sprites that stay out of the scene until a step adds them.
        for (int i = 0; i < 2; ++i)
            keep(kiln::Sprite::createWithTexture(_texture, Rect(4, 4, 8, 8)))->setPosition(100, 100);
        _label = kiln::Label::createWithTTF("frames", "fonts/arial.ttf", 20);
        if (_label)
        {
            keep(_label)->setPosition(128, 200);
            _scene->addChild(_label);
        }
        _drawing = static_cast<kiln::DrawNode*>(keep(kiln::DrawNode::create()));
        _drawing->drawDot(Vec2(200, 40), 12, Color4F(1, 1, 0, 1));
        _scene->addChild(_drawing);
        // A scrolled view of a sprite larger than it, clipped.
        _scroll = kiln::extension::ScrollView::create(kiln::Size(80, 60));
        keep(_scroll)->setPosition(150, 150);
        kiln::Sprite* inside = kiln::Sprite::createWithTexture(_texture, Rect(0, 0, kTexture, kTexture));
        inside->setScale(10.0f);
        inside->setAnchorPoint(Vec2::ZERO);
        _scroll->setContentSize(kiln::Size(160, 160));
        _scroll->addChild(inside);
        _scene->addChild(_scroll);
        // Drawn from a count of its own, hidden until a step shows it.
        keep(OwnStateNode::create())->setVisible(false);
        _scene->addChild(_nodes.back());
    }

    Node* nodeOf(int index) const { return _nodes[static_cast<size_t>(index) % _nodes.size()]; }

    template <typename T>
    T* nodeOfKind(int index) const
    {
        for (size_t i = 0; i < _nodes.size(); ++i)
        {
            if (auto* node = dynamic_cast<T*>(_nodes[(static_cast<size_t>(index) + i) % _nodes.size()]))
                return node;
        }
        return nullptr;
    }

    void apply(const Step& step)
    {
        Node* node = nodeOf(step.node);
        const float a = static_cast<float>(step.a);
        const float b = static_cast<float>(step.b);
        switch (step.kind)
        {
        case Step::Move:
            node->setPosition(a, b);
            break;
        case Step::Turn:
            node->setRotation(a * 1.5f);
            break;
        case Step::Scale:
            node->setScale(0.5f + a / 128);
            break;
        case Step::Anchor:
            node->setAnchorPoint(Vec2(a / 256, b / 256));
            break;
        case Step::Show:
            node->setVisible(true);
            break;
        case Step::Hide:
            node->setVisible(false);
            break;
        case Step::Order:
            node->setLocalZOrder(step.a % 5 - 2);
            break;
        case Step::GlobalOrder:
            node->setGlobalZOrder(static_cast<float>(step.a % 3 - 1));
            break;
        case Step::Colour:
            node->setColor(Color3B(static_cast<uint8_t>(step.a), static_cast<uint8_t>(step.b), 128));
            break;
        case Step::Opacity:
            node->setOpacity(static_cast<uint8_t>(step.a));
            break;
        case Step::CascadeOpacity:
            node->setCascadeOpacityEnabled(step.a % 2 == 0);
            break;
        case Step::AddChild:
        {
            Node* child = nodeOf(step.b);
            Node* parent = step.a % 3 == 0 ? static_cast<Node*>(_scene) : node;
            if (child == parent || child == _scene)
                break;
            // A node is never put below itself.
            for (Node* up = parent; up; up = up->getParent())
            {
                if (up == child)
                    return;
            }
            if (child->getParent())
                child->removeFromParentAndCleanup(false);
            parent->addChild(child);
            break;
        }
        case Step::Remove:
            node->removeFromParentAndCleanup(false);
            break;
        case Step::TextureRect:
            if (auto* sprite = nodeOfKind<kiln::Sprite>(step.node))
                sprite->setTextureRect(Rect(step.a % 8, step.b % 8, 4 + step.a % 12, 4 + step.b % 12));
            break;
        case Step::Flip:
            if (auto* sprite = nodeOfKind<kiln::Sprite>(step.node))
                step.a % 2 ? sprite->setFlippedX(!sprite->isFlippedX()) : sprite->setFlippedY(!sprite->isFlippedY());
            break;
        case Step::Text:
            if (_label)
                _label->setString(std::to_string(step.a % 7) + "x" + std::to_string(step.b % 5));
            break;
        case Step::Dot:
            _drawing->drawDot(Vec2(a, b), 3.0f + step.a % 9, Color4F(b / 256, 0.5f, a / 256, 1));
            break;
        case Step::ClearDrawing:
            _drawing->clear();
            break;
        case Step::LayerColour:
            _layer->setColor(Color3B(static_cast<uint8_t>(step.a), 60, static_cast<uint8_t>(step.b)));
            break;
        case Step::LayerSize:
            _layer->setContentSize(kiln::Size(10 + a / 2, 10 + b / 2));
            break;
        case Step::Texels:
        {
            std::vector<uint8_t> texels(4 * 4 * 4, static_cast<uint8_t>(step.a));
            _texture->updateWithData(texels.data(), step.b % (kTexture - 4), step.a % (kTexture - 4), 4, 4);
            break;
        }
        case Step::Sampling:
            step.a % 2 ? _texture->setAliasTexParameters() : _texture->setAntiAliasTexParameters();
            break;
        case Step::ClearColour:
            _director->getRenderer()->setClearColor(Color4F(a / 256, b / 256, 0.2f, 1));
            break;
        case Step::MoveAction:
            node->runAction(kiln::MoveBy::create(0.05f + a / 1024, Vec2(b / 8 - 16, a / 8 - 16)));
            break;
        case Step::FadeAction:
            node->runAction(kiln::FadeTo::create(0.1f + a / 1024, static_cast<uint8_t>(step.b)));
            break;
        case Step::TurnAction:
            node->runAction(kiln::RotateBy::create(0.2f, b - 128));
            break;
        case Step::DelayedCall:
        {
            // Nothing shows while the delay runs; the call changes the picture.
            Node* target = nodeOf(step.b);
            node->runAction(kiln::Sequence::create(kiln::DelayTime::create(0.1f + a / 512),
                                                   kiln::CallFunc::create([target] {
                                                       target->setVisible(!target->isVisible());
                                                   }),
                                                   nullptr));
            break;
        }
        case Step::Timer:
        {
            Node* target = nodeOf(step.b);
            const float x = a;
            _director->getScheduler()->schedule([target, x](float) { target->setPositionX(x); }, target,
                                                0.0f, 0, 0.05f + b / 1024, false,
                                                "timer" + std::to_string(_timers++));
            break;
        }
        case Step::SameValue:
            // Set again to what it is: nothing changes.
            node->setPosition(node->getPosition());
            node->setVisible(node->isVisible());
            node->setColor(node->getColor());
            node->setOpacity(node->getOpacity());
            break;
        case Step::Scroll:
            // Animated, the offset moves over the frames that follow.
            _scroll->setContentOffset(Vec2(-a / 4, -b / 4), step.a % 2 == 0);
            break;
        case Step::ViewSize:
            _view->setFrameSize(kSize - step.a % 64, kSize - step.b % 64);
            _view->setDesignResolutionSize(kSize, kSize, ResolutionPolicy::SHOW_ALL);
            break;
        case Step::Pause:
            _director->pause();
            break;
        case Step::Resume:
            _director->resume();
            break;
        case Step::Frame:
            break;
        }
    }

    // One frame with the given step, and the promises checked after it.
    std::string frame(float dt = 1.0f / 60)
    {
        const unsigned total = _director->getTotalFrames();
        const unsigned drawn = _director->getDrawnFrames();
        const bool paused = _director->isPaused();
        _events.clear();
        _director->setNextDeltaTime(dt);
        _director->mainLoop();
        std::ostringstream failure;
        const bool wasDrawn = _director->isLastFrameDrawn();
        if (_director->getTotalFrames() != total + 1)
            failure << "the frame was not counted; ";
        if (_director->getDrawnFrames() != drawn + (wasDrawn ? 1 : 0))
            failure << "the drawn frames count " << _director->getDrawnFrames() << " after " << drawn << "; ";
        if (_director->getDeltaTime() != dt)
            failure << "time step " << _director->getDeltaTime() << " for " << dt << "; ";
        std::vector<std::string> expected;
        if (!paused)
            expected = {Director::EVENT_BEFORE_UPDATE, Director::EVENT_AFTER_UPDATE};
        if (wasDrawn)
        {
            expected.push_back(Director::EVENT_AFTER_VISIT);
            expected.push_back(Director::EVENT_AFTER_DRAW);
        }
        if (_events != expected)
            failure << "events of the frame differ from a " << (wasDrawn ? "drawn" : "left-out") << " frame's; ";
        if (!failure.str().empty())
            return failure.str();

        if (wasDrawn)
        {
            // The stub view's swap leaves the back buffer as drawn.
            read(&_pixels);
            return std::string();
        }
        // Left out: drawing it now must give the picture on screen.
        _director->renderPicture();
        std::vector<uint8_t> wouldDraw(_pixels.size());
        read(&wouldDraw);
        for (size_t i = 0; i < wouldDraw.size(); ++i)
        {
            if (wouldDraw[i] != _pixels[i])
            {
                const size_t pixel = i / 4;
                failure << "a left-out frame would have drawn pixel (" << pixel % kSize << ", " << pixel / kSize
                        << ") channel " << i % 4 << " as " << int(wouldDraw[i]) << ", the screen shows "
                        << int(_pixels[i]);
                return failure.str();
            }
        }
        return std::string();
    }

private:
    static void read(std::vector<uint8_t>* pixels)
    {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
    }

    kiln::testing::TestDirector* _director = nullptr;
    kiln::testing::StubGLView* _view = nullptr;
    kiln::Texture2D* _texture = nullptr;
    kiln::Scene* _scene = nullptr;
    kiln::LayerColor* _layer = nullptr;
    kiln::Label* _label = nullptr;
    kiln::DrawNode* _drawing = nullptr;
    kiln::extension::ScrollView* _scroll = nullptr;
    std::vector<Node*> _nodes;
    std::vector<kiln::EventListenerCustom*> _listeners;
    std::vector<std::string> _events;
    std::vector<uint8_t> _pixels;
    int _timers = 0;
};

constexpr float SkippingStage::kSteps[4];

class GLDirectorFrameSkippingProperty : public kiln::testing::GLTestFixture
{
};

class GLDirectorFrameSkipping : public kiln::testing::GLTestFixture
{
};

// Sequences under `make test`; `make props` runs many times more.
constexpr int kSequences = 60;

TEST_F(GLDirectorFrameSkippingProperty, aLeftOutFrameWouldHaveDrawnThePictureOnScreen)
{
    kiln::testing::checkProperty(kSequences, [] {
        const auto steps = *rc::gen::resize(60, rc::gen::container<std::vector<Step>>(genStep()));
        SkippingStage stage;
        stage.setUp();
        const std::string failure = stage.run(steps);
        stage.tearDown();
        if (!failure.empty())
            RC_FAIL(failure);
    });
}

TEST_F(GLDirectorFrameSkipping, framesAtRestAreLeftOutAndAChangeIsDrawnInTheNextFrame)
{
    SkippingStage stage;
    stage.setUp();
    ASSERT_EQ(stage.run({}), "");
    Director* director = stage.director();
    const unsigned drawn = director->getDrawnFrames();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(stage.frame(), "");
    EXPECT_EQ(director->getDrawnFrames(), drawn);

    stage.apply(Step{Step::Move, 1, 10, 10});
    ASSERT_EQ(stage.frame(), "");
    EXPECT_EQ(director->getDrawnFrames(), drawn + 1);
    ASSERT_EQ(stage.frame(), "");
    EXPECT_EQ(director->getDrawnFrames(), drawn + 1);

    // A delay alone shows nothing; the call at its end does.
    stage.apply(Step{Step::DelayedCall, 0, 0, 2});
    ASSERT_EQ(stage.frame(0.05f), "");
    EXPECT_EQ(director->getDrawnFrames(), drawn + 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(stage.frame(0.05f), "");
    EXPECT_EQ(director->getDrawnFrames(), drawn + 2);
    stage.tearDown();
}

TEST_F(GLDirectorFrameSkipping, aCommandThatDrawsFromItsOwnStateIsDrawnEveryFrameWhileItIsShown)
{
    SkippingStage stage;
    stage.setUp();
    ASSERT_EQ(stage.run({}), "");
    Director* director = stage.director();
    OwnStateNode* node = OwnStateNode::create();
    director->getRunningScene()->addChild(node);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(stage.frame(), "");
    EXPECT_EQ(node->drawn, 4);
    EXPECT_TRUE(director->isLastFrameDrawn());

    // Hidden, it is not drawn, and nothing else changes.
    node->setVisible(false);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(stage.frame(), "");
    EXPECT_FALSE(director->isLastFrameDrawn());
    EXPECT_EQ(node->drawn, 4);
    stage.tearDown();
}

TEST_F(GLDirectorFrameSkipping, aCommandQueuedOutsideAVisitRunsInAFrameLeftOut)
{
    SkippingStage stage;
    stage.setUp();
    ASSERT_EQ(stage.run({}), "");
    Director* director = stage.director();
    int ran = 0;
    kiln::CustomCommand command;
    command.init(0.0f);
    command.func = [&ran] { ++ran; };
    director->getRenderer()->addCommand(&command);
    ASSERT_EQ(stage.frame(), "");
    EXPECT_FALSE(director->isLastFrameDrawn());
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(director->getRenderer()->hasQueuedCommands());
    stage.tearDown();
}

} // namespace
