/*
 * Exercises layers in two ways: their listener flags and child switching, which are checked
 * through plain getters, and their colours, which are checked both in the layer's corner arrays
 * and in pixels drawn through a GL fixture. A setter takes effect at once, so most checks read the
 * layer straight after the call; the drawing tests visit a small tree into the renderer, run
 * renderCounted and then read batches or pixels. Corner arrays run bottom left, bottom right, top
 * left, top right, and every corner check depends on that order. Layers come from create() and sit
 * in the autorelease pool until teardown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "2d/Layer.h"
#include "2d/SpriteGLFixture.h"
#include "base/Director.h"
#include "base/EventListener.h"
#include "base/EventListenerAcceleration.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/PoolManager.h"

using kiln::Color3B;
using kiln::Color4B;
using kiln::Color4F;
using kiln::Director;
using kiln::EventListener;
using kiln::Layer;
using kiln::LayerColor;
using kiln::LayerGradient;
using kiln::LayerMultiplex;
using kiln::Size;
using kiln::Touch;
using kiln::Vec2;

namespace {

class LayerInput : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The pool goes first so that the layers in it are destroyed while the Director still
        // exists; in the other order their destructors would run after it had gone.
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
    }
};

class GLLayerColor : public kiln::testing::SpriteGLFixture
{
};

// One step of a byte channel is 1/255, about 0.0039, so a tolerance of 1e-4 forgives float
// rounding but still catches a colour that is off by one.
void expectColour(const Color4F& actual, const Color4F& expected, const std::string& where)
{
    EXPECT_NEAR(actual.r, expected.r, 1e-4f) << where;
    EXPECT_NEAR(actual.g, expected.g, 1e-4f) << where;
    EXPECT_NEAR(actual.b, expected.b, 1e-4f) << where;
    EXPECT_NEAR(actual.a, expected.a, 1e-4f) << where;
}

} // namespace

TEST_F(LayerInput, touchListenerFollowsTheModeAndIsNeverDoubled)
{
    Layer* layer = Layer::create();
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->isIgnoreAnchorPointForPosition());
    EXPECT_EQ(layer->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_TRUE(layer->getContentSize().equals(Director::getInstance()->getWinSize()));
    EXPECT_EQ(layer->getDescription(), "<Layer | Tag = -1>");

    layer->setTouchEnabled(true);
    EventListener* allAtOnce = layer->getTouchListener();
    ASSERT_NE(allAtOnce, nullptr);
    EXPECT_EQ(allAtOnce->getType(), EventListener::Type::TOUCH_ALL_AT_ONCE);
    EXPECT_TRUE(allAtOnce->isRegistered());
    // Enabling twice must keep the same listener object. A second one would deliver each touch
    // twice, and comparing pointers is what shows there is none.
    layer->setTouchEnabled(true);
    EXPECT_EQ(layer->getTouchListener(), allAtOnce);

    // The mode change makes the layer drop this listener. The extra reference keeps the object
    // alive so that isRegistered() can still be asked afterwards, and the release below balances
    // it.
    allAtOnce->retain();
    layer->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    EXPECT_FALSE(allAtOnce->isRegistered());
    allAtOnce->release();
    auto* oneByOne = dynamic_cast<kiln::EventListenerTouchOneByOne*>(layer->getTouchListener());
    ASSERT_NE(oneByOne, nullptr);
    EXPECT_TRUE(oneByOne->isSwallowTouches());
    // The handler is called directly with null arguments, so this passes only while the default
    // answer is true without looking at the touch or the event.
    EXPECT_TRUE(oneByOne->onTouchBegan(nullptr, nullptr));

    layer->setSwallowsTouches(false);
    // Fetched again because changing the swallow setting may replace the listener, which would
    // leave the earlier pointer dangling.
    oneByOne = dynamic_cast<kiln::EventListenerTouchOneByOne*>(layer->getTouchListener());
    ASSERT_NE(oneByOne, nullptr);
    EXPECT_FALSE(oneByOne->isSwallowTouches());

    layer->setTouchEnabled(false);
    EXPECT_EQ(layer->getTouchListener(), nullptr);
    // Disabling with no listener left must be harmless.
    layer->setTouchEnabled(false);
    EXPECT_FALSE(layer->isTouchEnabled());
}

TEST_F(LayerInput, keyboardAndAccelerometerListenersComeAndGoWithTheirFlags)
{
    Layer* layer = Layer::create();
    // Set through the keypad name and read through the keyboard one, then the other way round:
    // both names have to share one flag and one listener.
    layer->setKeypadEnabled(true);
    EXPECT_TRUE(layer->isKeyboardEnabled());
    ASSERT_NE(layer->getKeyboardListener(), nullptr);
    EXPECT_EQ(layer->getKeyboardListener()->getType(), EventListener::Type::KEYBOARD);
    layer->setKeyboardEnabled(false);
    EXPECT_FALSE(layer->isKeypadEnabled());
    EXPECT_EQ(layer->getKeyboardListener(), nullptr);

    layer->setAccelerometerEnabled(true);
    ASSERT_NE(layer->getAccelerationListener(), nullptr);
    EXPECT_EQ(layer->getAccelerationListener()->getType(), EventListener::Type::ACCELERATION);
    layer->setAccelerometerEnabled(false);
    EXPECT_EQ(layer->getAccelerationListener(), nullptr);
}

TEST_F(LayerInput, multiplexShowsExactlyOneLayerAtATime)
{
    Layer* layers[3] = {Layer::create(), Layer::create(), Layer::create()};
    // The argument list is variadic, so the closing nullptr is what marks its end; the first layer
    // listed is the one shown.
    LayerMultiplex* multiplex = LayerMultiplex::create(layers[0], layers[1], layers[2], nullptr);
    ASSERT_NE(multiplex, nullptr);
    EXPECT_EQ(multiplex->getLayerCount(), 3);
    ASSERT_EQ(multiplex->getChildrenCount(), 1);
    EXPECT_EQ(multiplex->getChildren().at(0), layers[0]);
    EXPECT_EQ(multiplex->getDescription(), "<LayerMultiplex | Tag = -1, Layers = 1");

    multiplex->switchTo(2);
    ASSERT_EQ(multiplex->getChildrenCount(), 1);
    EXPECT_EQ(multiplex->getChildren().at(0), layers[2]);
    EXPECT_EQ(layers[0]->getParent(), nullptr);

    // Out of range: logged, nothing changes.
    multiplex->switchTo(3);
    multiplex->switchTo(-1);
    EXPECT_EQ(multiplex->getEnabledLayer(), 2);

    // The dropped layer's slot stays empty and cannot be shown again.
    layers[2]->retain();
    multiplex->switchToAndReleaseMe(1);
    // A higher count would mean that the multiplexer still held the dropped layer, either as a
    // child or in its slot.
    EXPECT_EQ(layers[2]->getReferenceCount(), 2u); // this test and the autorelease pool
    EXPECT_EQ(multiplex->getChildren().at(0), layers[1]);
    // Index 2 is within range but its slot was emptied above, so the switch is refused and layer 1
    // stays enabled.
    multiplex->switchTo(2);
    EXPECT_EQ(multiplex->getEnabledLayer(), 1);
    layers[2]->release();

    Layer* extra = Layer::create();
    multiplex->addLayer(extra);
    // The emptied slot still counts: three original slots plus the new one make 4. Adding a layer
    // only stores it, so it has no parent until it is switched to.
    EXPECT_EQ(multiplex->getLayerCount(), 4);
    EXPECT_EQ(extra->getParent(), nullptr);

    kiln::Vector<Layer*> list;
    list.pushBack(Layer::create());
    list.pushBack(Layer::create());
    LayerMultiplex* fromArray = LayerMultiplex::createWithArray(list);
    EXPECT_EQ(fromArray->getLayerCount(), 2);
    EXPECT_EQ(fromArray->getChildren().at(0), list.at(0));
    EXPECT_EQ(LayerMultiplex::createWithLayer(Layer::create())->getChildrenCount(), 1);
}

TEST_F(GLLayerColor, colourOpacityAndSizeReachTheCorners)
{
    LayerColor* layer = LayerColor::create(Color4B(255, 0, 0, 128));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getDisplayedOpacity(), 128);
    EXPECT_EQ(layer->getColor(), Color3B(255, 0, 0));
    EXPECT_EQ(layer->getBlendFunc().src, 0x302u);
    EXPECT_EQ(layer->getBlendFunc().dst, 0x303u);
    EXPECT_NE(layer->getGLProgram(), nullptr);
    // The channels are bytes divided by 255 and are not multiplied by alpha: red stays 1 while
    // alpha is 128/255, about 0.502.
    for (int i = 0; i < 4; ++i)
        expectColour(layer->getSquareColors()[i], Color4F(1, 0, 0, 128 / 255.0f), "corner " + std::to_string(i));

    layer->changeWidthAndHeight(100, 50);
    const Vec2 expected[4] = {Vec2(0, 0), Vec2(100, 0), Vec2(0, 50), Vec2(100, 50)};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(layer->getSquareVertices()[i], expected[i]) << i;
    // Changing one dimension keeps the other: 100 x 50 becomes 30 x 50, then 30 x 20, and the top
    // right corner follows to (30, 20).
    layer->changeWidth(30);
    EXPECT_TRUE(layer->getContentSize().equals(Size(30, 50)));
    layer->changeHeight(20);
    EXPECT_EQ(layer->getSquareVertices()[3], Vec2(30, 20));
    EXPECT_EQ(layer->getDescription(), "<LayerColor | Tag = -1>");

    LayerColor* plain = LayerColor::create();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getDisplayedOpacity(), 0);
    EXPECT_TRUE(plain->getContentSize().equals(Director::getInstance()->getWinSize()));
}

TEST_F(GLLayerColor, drawsItsRectangleBlendedOverTheFramebuffer)
{
    kiln::Node* root = kiln::Node::create();
    LayerColor* opaque = LayerColor::create(Color4B(0, 255, 0, 255), 40, 30);
    opaque->setPosition(Vec2(10, 10));
    root->addChild(opaque);
    LayerColor* half = LayerColor::create(Color4B(255, 0, 0, 128), 40, 30);
    half->setPosition(Vec2(100, 10));
    root->addChild(half);
    root->visit(_renderer, kiln::Mat4::IDENTITY, kiln::Node::FLAGS_TRANSFORM_DIRTY);
    renderCounted();
    // Each layer is its own batch of four corner vertices, which gives 2 batches and 8 vertices.
    EXPECT_EQ(_renderer->getDrawnBatches(), 2);
    EXPECT_EQ(_renderer->getDrawnVertices(), 8);
    // A layer's position is its bottom left corner, as the anchor point is ignored. The opaque one
    // therefore covers x 10 to 50 and y 10 to 40, which puts (20, 20) inside, x 60 in the gap
    // before 100, and y 45 above it.
    expectPixelNear(20, 20, 0, 255, 0, 255);
    // Alpha blends as well: 128 x 128/255 + 255 x 127/255.
    expectPixelNear(120, 20, 128, 0, 0, 191);
    expectPixelNear(60, 20, 0, 0, 0, 255);  // between them
    expectPixelNear(20, 45, 0, 0, 0, 255);  // above the opaque one
}

TEST_F(GLLayerColor, aLayerThatCouldChangeNoPixelQueuesNothing)
{
    struct Case
    {
        uint8_t opacity;
        kiln::BlendFunc blend;
        bool drawn;
    };
    // Transparent red under an "over" blend changes nothing; added with
    // ONE, ONE_MINUS_SRC_ALPHA its colour would still count.
    const Case cases[] = {
        {0, kiln::BlendFunc::ALPHA_NON_PREMULTIPLIED, false},
        {1, kiln::BlendFunc::ALPHA_NON_PREMULTIPLIED, true},
        {0, kiln::BlendFunc::ALPHA_PREMULTIPLIED, true},
        {0, kiln::BlendFunc::ADDITIVE, true},
    };
    for (const Case& c : cases)
    {
        const int index = static_cast<int>(&c - cases);
        LayerColor* layer = LayerColor::create(Color4B(255, 0, 0, 255), 40, 30);
        // Opacity is lowered after creation so that the red stays in the colour channels; the
        // additive rows need it there to have something to draw.
        layer->setOpacity(c.opacity);
        layer->setBlendFunc(c.blend);
        kiln::Node* root = kiln::Node::create();
        root->addChild(layer);
        root->visit(_renderer, kiln::Mat4::IDENTITY, kiln::Node::FLAGS_TRANSFORM_DIRTY);
        renderCounted();
        // The exact count needs renderCounted to start from zero each time, since a running total
        // would already be 2 at the third row.
        EXPECT_EQ(_renderer->getDrawnBatches(), c.drawn ? 1 : 0) << index;
    }
    // Transparent black added weighs nothing either.
    LayerColor* clear = LayerColor::create(Color4B(0, 0, 0, 0), 40, 30);
    clear->setBlendFunc(kiln::BlendFunc::ALPHA_PREMULTIPLIED);
    EXPECT_TRUE(clear->isInvisibleOverBlend());
}

TEST_F(GLLayerColor, gradientBlendsTheCornersAlongItsVector)
{
    const float c = std::sqrt(2.0f);
    // About 0.854. Without compression a vertical gradient does not reach its pure ends at the
    // corners: the top is 85.4% start colour and the bottom 14.6%.
    const float uncompressed = (c + 1) / (2 * c);
    const Color4F red(1, 0, 0, 1);
    const Color4F blue(0, 0, 1, 1);
    // The weight w is the share of red, the start colour, and the rest is blue.
    auto mix = [](float w) { return Color4F(w, 0, 1 - w, 1); };
    struct Case
    {
        const char* name;
        Vec2 vector;
        bool compressed;
        Color4F corners[4]; // bottom left, bottom right, top left, top right
    };
    // The vector points from start to end. For (1, 1) the bottom left is pure red, the top right
    // pure blue, and the two other corners lie halfway at 0.5. A zero vector leaves the start
    // colour everywhere.
    const Case cases[] = {
        {"downwards compressed", Vec2(0, -1), true, {blue, blue, red, red}},
        {"downwards plain", Vec2(0, -1), false,
         {mix(1 - uncompressed), mix(1 - uncompressed), mix(uncompressed), mix(uncompressed)}},
        {"to the right", Vec2(1, 0), true, {red, blue, red, blue}},
        {"diagonal", Vec2(1, 1), true, {red, mix(0.5f), mix(0.5f), blue}},
        {"no direction", Vec2(0, 0), true, {red, red, red, red}},
    };
    for (const Case& test : cases)
    {
        LayerGradient* layer = LayerGradient::create(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255));
        ASSERT_NE(layer, nullptr);
        layer->setCompressedInterpolation(test.compressed);
        layer->setVector(test.vector);
        for (int i = 0; i < 4; ++i)
            expectColour(layer->getSquareColors()[i], test.corners[i], std::string(test.name) + " " + std::to_string(i));
    }

    // Opacities scale the ends; the layer's own opacity scales both.
    LayerGradient* faded = LayerGradient::create(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 0));
    faded->setOpacity(51);
    // The default vector points down, so the top corners show the start and the bottom ones the
    // end. Opacity 51 is 51/255 = 0.2: the start gives 1 x 0.2 and the end 0 x 0.2.
    expectColour(faded->getSquareColors()[2], Color4F(1, 0, 0, 0.2f), "faded top left");
    expectColour(faded->getSquareColors()[0], Color4F(0, 0, 1, 0), "faded bottom left");
    faded->setEndOpacity(255);
    expectColour(faded->getSquareColors()[0], Color4F(0, 0, 1, 0.2f), "end opacity");
    faded->setStartColor(Color3B(0, 255, 0));
    expectColour(faded->getSquareColors()[3], Color4F(0, 1, 0, 0.2f), "start colour");
    faded->setEndColor(Color3B(255, 255, 255));
    expectColour(faded->getSquareColors()[1], Color4F(1, 1, 1, 0.2f), "end colour");
    EXPECT_EQ(faded->getDescription(), "<LayerGradient | Tag = -1>");

    LayerGradient* plain = LayerGradient::create();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getVector(), Vec2(0, -1));
    EXPECT_EQ(plain->getEndColor(), Color3B::BLACK);
    EXPECT_EQ(plain->getStartOpacity(), 255);
}
