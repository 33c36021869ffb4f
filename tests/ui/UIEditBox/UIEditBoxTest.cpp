#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "2d/Label.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "2d/SpriteFrame.h"
#include "2d/SpriteGLFixture.h"
#include "2d/TextFieldTTF.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/PoolManager.h"
#include "base/Scheduler.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "support/GLTestFixture.h"
#include "support/TestDirector.h"
#include "ui/UIEditBox/UIEditBox.h"
#include "ui/UIScale9Sprite.h"

using kiln::Director;
using kiln::GLFWEventHandler;
using kiln::Label;
using kiln::Size;
using kiln::Vec2;
using kiln::ui::EditBox;
using kiln::ui::EditBoxDelegate;
using Lines = std::vector<std::string>;

namespace {

constexpr float kWinWidth = 1024.0f;
constexpr float kWinHeight = 768.0f;

// Writes down what the box reports, in order.
class RecordingDelegate : public EditBoxDelegate
{
public:
    void editBoxEditingDidBegin(EditBox*) override
    {
        editing = true;
        log.push_back("begin");
    }
    void editBoxEditingDidEnd(EditBox* box) override
    {
        editing = false;
        log.push_back("end " + box->getText());
    }
    void editBoxTextChanged(EditBox*, const std::string& text) override { log.push_back("changed " + text); }
    void editBoxReturn(EditBox*) override { log.push_back("return"); }

    Lines take()
    {
        Lines taken;
        taken.swap(log);
        return taken;
    }

    Lines log;
    bool editing = false;
};

// A running scene under the desktop view, fed as GLFW feeds it: the cursor
// in window pixels (origin top left), button presses, keys and characters.
// The window maps one to one onto the design area. GLFW itself is not
// started by the view.
class EditBoxInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _director = kiln::testing::TestDirector::install();
        _view = new kiln::GLViewImpl(false);
        _view->setFrameSize(kWinWidth, kWinHeight);
        _view->setDesignResolutionSize(kWinWidth, kWinHeight, ResolutionPolicy::SHOW_ALL);
        _director->setOpenGLView(_view);
        _director->setProjection(Director::Projection::_2D);
        _director->getEventDispatcher()->setEnabled(true);

        scene = kiln::Scene::create();
        _director->setRunningScene(scene);
        scene->onEnter();

        // Below the box: hears every press that is not swallowed above it.
        auto* floor = kiln::Node::create();
        scene->addChild(floor);
        auto* listener = kiln::EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [this](kiln::Touch*, kiln::Event*) {
            delegate.log.push_back(delegate.editing ? "floor while editing" : "floor");
            return false;
        };
        _director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, floor);

        box = EditBox::create(Size(200, 40), kiln::ui::Scale9Sprite::create());
        ASSERT_NE(box, nullptr);
        box->setPosition(Vec2(300, 300));
        box->setDelegate(&delegate);
        scene->addChild(box);
    }

    void TearDown() override
    {
        if (!scene)
            return;
        scene->onExit();
        _director->setRunningScene(nullptr);
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        _director->setOpenGLView(nullptr);
        _view->release();
        Director::destroyInstance();
        kiln::GLProgramCache::destroyInstance();
        kiln::GL::invalidateStateCache();
    }

    // Points in design space, origin bottom left.
    static void moveTo(Vec2 at) { GLFWEventHandler::onGLFWMouseMoveCallBack(nullptr, at.x, kWinHeight - at.y); }
    static void button(int action) { GLFWEventHandler::onGLFWMouseCallBack(nullptr, GLFW_MOUSE_BUTTON_LEFT, action, 0); }
    static void click(Vec2 at)
    {
        moveTo(at);
        button(GLFW_PRESS);
        button(GLFW_RELEASE);
    }
    static void key(int which, int mods = 0)
    {
        GLFWEventHandler::onGLFWKeyCallback(nullptr, which, 0, GLFW_PRESS, mods);
        GLFWEventHandler::onGLFWKeyCallback(nullptr, which, 0, GLFW_RELEASE, mods);
    }
    static void type(const std::u32string& text)
    {
        for (char32_t character : text)
            GLFWEventHandler::onGLFWCharCallback(nullptr, static_cast<unsigned int>(character));
    }

    // The box's two labels: the one drawn on top holds the text.
    Label* label(bool placeholder) const
    {
        std::vector<Label*> labels;
        for (kiln::Node* child : box->getProtectedChildren())
        {
            if (auto* found = dynamic_cast<Label*>(child))
                labels.push_back(found);
        }
        EXPECT_EQ(labels.size(), 2u);
        if (labels.size() != 2)
            return nullptr;
        const bool firstIsText = labels[0]->getLocalZOrder() > labels[1]->getLocalZOrder();
        return placeholder == firstIsText ? labels[1] : labels[0];
    }
    std::string shownText() const { return label(false)->getString(); }

    kiln::Scene* scene = nullptr;
    EditBox* box = nullptr;
    RecordingDelegate delegate;

private:
    kiln::testing::TestDirector* _director = nullptr;
    kiln::GLViewImpl* _view = nullptr;
};

} // namespace

TEST_F(EditBoxInput, aClickReleasedOnTheBoxOpensItAndOneDraggedOffDoesNot)
{
    moveTo(Vec2(300, 300));
    button(GLFW_PRESS);
    moveTo(Vec2(600, 600));
    button(GLFW_RELEASE);
    EXPECT_FALSE(delegate.editing);
    EXPECT_TRUE(delegate.take().empty());

    click(Vec2(350, 310));
    EXPECT_TRUE(delegate.editing);
    // A second click inside keeps the editing going.
    click(Vec2(260, 290));
    EXPECT_TRUE(delegate.editing);
    EXPECT_EQ(delegate.take(), (Lines{"begin"}));
    EXPECT_EQ(box->getDescription(), "EditBox");
}

TEST_F(EditBoxInput, typedTextReachesOnlyTheBoxAndGetTextFollowsIt)
{
    auto* field = kiln::TextFieldTTF::textFieldWithPlaceHolder("name", "DejaVu Sans", 20);
    scene->addChild(field);
    ASSERT_TRUE(field->attachWithIME());

    box->setText("ab");
    click(Vec2(300, 300));
    type(U"c\u00e9");
    key(GLFW_KEY_BACKSPACE);
    type(U"d");
    EXPECT_EQ(box->getText(), "abcd");
    EXPECT_EQ(field->getString(), "");
    EXPECT_EQ(delegate.take(), (Lines{"begin", "changed abc", "changed abc\u00e9", "changed abc", "changed abcd"}));

    // Escape leaves the field with what was typed.
    key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(delegate.editing);
    type(U"x");
    EXPECT_EQ(box->getText(), "abcd");
    EXPECT_EQ(delegate.take(), (Lines{"end abcd", "return"}));
}

TEST_F(EditBoxInput, returnEndsEditingOnlyInSingleLineMode)
{
    const struct
    {
        EditBox::InputMode mode;
        bool stillEditing;
        std::string text;
        Lines log;
    } cases[] = {
        {EditBox::InputMode::SINGLE_LINE, false, "a", {"begin", "changed a", "end a", "return"}},
        {EditBox::InputMode::ANY, true, "a\n", {"begin", "changed a", "changed a\n"}},
        {EditBox::InputMode::NUMERIC, true, "a\n", {"begin", "changed a", "changed a\n"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mode));
        key(GLFW_KEY_ESCAPE);
        box->setText("");
        delegate.take();
        box->setInputMode(c.mode);
        click(Vec2(300, 300));
        type(U"a");
        key(GLFW_KEY_ENTER);
        EXPECT_EQ(delegate.editing, c.stillEditing);
        EXPECT_EQ(box->getText(), c.text);
        EXPECT_EQ(delegate.take(), c.log);
    }
}

TEST_F(EditBoxInput, aPressOutsideEndsEditingBeforeAnyoneHearsOfIt)
{
    click(Vec2(300, 300));
    type(U"a");
    EXPECT_EQ(delegate.take(), (Lines{"begin", "changed a"}));

    click(Vec2(700, 600));
    EXPECT_FALSE(delegate.editing);
    EXPECT_EQ(delegate.take(), (Lines{"end a", "return", "floor"}));

    // Presses elsewhere, with nothing being edited, go straight through.
    click(Vec2(700, 600));
    EXPECT_EQ(delegate.take(), (Lines{"floor"}));
}

TEST_F(EditBoxInput, leavingTheStageEndsEditing)
{
    box->touchDownAction(box, EditBox::TouchEventType::ENDED);
    box->removeFromParent();
    EXPECT_EQ(delegate.take(), (Lines{"begin", "end ", "return"}));
    type(U"z");
    EXPECT_EQ(box->getText(), "");
}

TEST_F(EditBoxInput, theMaximumLengthCountsUTF16UnitsAndRefusesWhatWouldPassIt)
{
    box->setMaxLength(3);
    EXPECT_EQ(box->getMaxLength(), 3);
    click(Vec2(300, 300));
    // The face takes two units, beyond the basic plane.
    type(U"a\U0001F600b");
    EXPECT_EQ(box->getText(), "a\xF0\x9F\x98\x80");
    box->setInputMode(EditBox::InputMode::ANY);
    key(GLFW_KEY_ENTER);
    EXPECT_EQ(box->getText(), "a\xF0\x9F\x98\x80");
    key(GLFW_KEY_BACKSPACE);
    type(U"bc");
    EXPECT_EQ(box->getText(), "abc");

    box->setMaxLength(0);
    key(GLFW_KEY_BACKSPACE);
    type(U"x");
    EXPECT_EQ(box->getText(), "ab");
}

TEST_F(EditBoxInput, secureEntryShowsBulletsFromTheOneTextBuffer)
{
    box->setInputFlag(EditBox::InputFlag::PASSWORD);
    box->setText("se");
    EXPECT_EQ(shownText(), "\u2022\u2022");
    click(Vec2(300, 300));
    type(U"\u00e9t");
    EXPECT_EQ(box->getText(), "se\u00e9t");
    EXPECT_EQ(shownText(), "\u2022\u2022\u2022\u2022|");
    // Other flags never switch the masking off again.
    box->setInputFlag(EditBox::InputFlag::SENSITIVE);
    EXPECT_EQ(shownText(), "\u2022\u2022\u2022\u2022|");
}

TEST_F(EditBoxInput, thePlaceholderHasItsOwnFontAndShowsOnlyWhileEmpty)
{
    // Two thirds of the height until a size is given.
    EXPECT_FLOAT_EQ(label(false)->getSystemFontSize(), 26.0f);
    EXPECT_FLOAT_EQ(label(true)->getSystemFontSize(), 26.0f);

    box->setFont("fonts/Hiragino Kaku Gothic ProN.ttf", 20);
    box->setPlaceHolder("Circuit name");
    box->setPlaceholderFontSize(18);
    EXPECT_FLOAT_EQ(label(false)->getSystemFontSize(), 20.0f);
    EXPECT_EQ(label(false)->getSystemFontName(), "Hiragino Kaku Gothic ProN");
    EXPECT_FLOAT_EQ(label(true)->getSystemFontSize(), 18.0f);
    EXPECT_EQ(label(true)->getString(), "Circuit name");
    EXPECT_TRUE(label(true)->isVisible());

    // The size alone keeps the name.
    box->setFontSize(24);
    EXPECT_FLOAT_EQ(label(false)->getSystemFontSize(), 24.0f);
    EXPECT_EQ(label(false)->getSystemFontName(), "Hiragino Kaku Gothic ProN");

    box->setText("x");
    EXPECT_FALSE(label(true)->isVisible());
    box->setText(nullptr);
    EXPECT_EQ(box->getText(), "x");
}

TEST_F(EditBoxInput, theCaretBlinksWhileEditingAsTimePasses)
{
    box->setText("a");
    click(Vec2(300, 300));
    EXPECT_EQ(shownText(), "a|");
    kiln::Scheduler* scheduler = Director::getInstance()->getScheduler();
    // The first tick only starts the refresh timer's clock.
    for (int step = 0; step < 6; ++step)
        scheduler->update(0.1f);
    EXPECT_EQ(shownText(), "a");
    for (int step = 0; step < 5; ++step)
        scheduler->update(0.1f);
    EXPECT_EQ(shownText(), "a|");
    key(GLFW_KEY_ESCAPE);
    EXPECT_EQ(shownText(), "a");
}

TEST_F(EditBoxInput, thePressedAndDisabledSpritesNeverAppear)
{
    auto* normal = kiln::ui::Scale9Sprite::create();
    auto* pressed = kiln::ui::Scale9Sprite::create();
    auto* disabled = kiln::ui::Scale9Sprite::create();
    EditBox* other = EditBox::create(Size(100, 30), normal, pressed, disabled);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(normal->getParent(), other);
    EXPECT_EQ(pressed->getParent(), nullptr);
    EXPECT_EQ(disabled->getParent(), nullptr);
    EXPECT_TRUE(normal->getContentSize().equals(Size(100, 30)));
    EXPECT_EQ(EditBox::create(Size(100, 30), "no/such/image.png"), nullptr);
}

// The clipboard needs GLFW running, which the shared GL window provides.
class GLEditBoxPaste : public EditBoxInput
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!kiln::testing::GLTestFixture::ensureContext(&why))
        {
            if (std::getenv("KILN_REQUIRE_GL"))
                FAIL() << why;
            GTEST_SKIP() << why;
        }
        EditBoxInput::SetUp();
    }

    void TearDown() override
    {
        if (scene)
            EditBoxInput::TearDown();
    }
};

TEST_F(GLEditBoxPaste, ctrlVPastesTheClipboardOrRefusesItWhole)
{
    glfwSetClipboardString(kiln::testing::GLTestFixture::window(), "hello");
    box->setMaxLength(7);
    click(Vec2(300, 300));
    key(GLFW_KEY_V);
    key(GLFW_KEY_V, GLFW_MOD_CONTROL);
    EXPECT_EQ(box->getText(), "hello");
    // Five more would pass the seven: none of them goes in.
    key(GLFW_KEY_V, GLFW_MOD_CONTROL);
    EXPECT_EQ(box->getText(), "hello");
    EXPECT_EQ(delegate.take(), (Lines{"begin", "changed hello"}));
}

// The box drawn on its own: the background first, the text over it.
class GLEditBoxDrawing : public kiln::testing::SpriteGLFixture
{
protected:
    // Pixels of the window whose red and blue pass the half-way mark.
    static void countColours(int* red, int* blue)
    {
        std::vector<uint8_t> pixels(kWidth * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        *red = 0;
        *blue = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            *red += pixels[i] > 128 ? 1 : 0;
            *blue += pixels[i + 2] > 128 ? 1 : 0;
        }
    }

    void draw(EditBox* box, int* red, int* blue)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        box->visit(_renderer, kiln::Mat4::IDENTITY, 0);
        _renderer->render();
        countColours(red, blue);
    }
};

TEST_F(GLEditBoxDrawing, theTextDrawsOverTheBackgroundAndThePlaceholderOnlyWhileEmpty)
{
    kiln::Texture2D* texture = solidTexture(8, 8, kiln::Color4B(0, 0, 255, 255));
    ASSERT_NE(texture, nullptr);
    auto* background = kiln::ui::Scale9Sprite::createWithSpriteFrame(
        kiln::SpriteFrame::createWithTexture(texture, kiln::Rect(0, 0, 8, 8)));
    EditBox* box = EditBox::create(Size(200, 60), background);
    ASSERT_NE(box, nullptr);
    box->setPosition(Vec2(128, 128));
    box->setFont("DejaVu Sans", 40);
    box->setPlaceholderFont("DejaVu Sans", 40);
    box->setFontColor(kiln::Color3B(255, 0, 0));
    box->setPlaceholderFontColor(kiln::Color3B(255, 0, 255));

    int red = 0;
    int blue = 0;
    draw(box, &red, &blue);
    EXPECT_EQ(red, 0);
    EXPECT_NEAR(blue, 200 * 60, 200 * 2);

    // Magenta: red and blue both, and only within the box.
    box->setPlaceHolder("HHHH");
    draw(box, &red, &blue);
    const int placeholderRed = red;
    EXPECT_GT(placeholderRed, 100);
    EXPECT_NEAR(blue, 200 * 60, 200 * 2);

    // Red text over the blue takes the blue away where it draws.
    box->setText("HHHH");
    draw(box, &red, &blue);
    EXPECT_NEAR(red, placeholderRed, placeholderRed / 5);
    EXPECT_LT(blue, 200 * 60 - placeholderRed / 2);
}
