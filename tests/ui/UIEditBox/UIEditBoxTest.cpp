/*
 * Checks the edit box and its engine-drawn field through input, the desktop clipboard and drawn
 * pixels. The input fixture calls the GLFW callbacks directly, so a click or key runs through the
 * view and dispatchers to the box, and the tests compare its text, its caret and the delegate's
 * log. The clipboard fixture reuses all of that once a GL window exists. The drawing fixtures
 * render a box by itself and count pixels by colour. The log is shared with a listener under the
 * box, so one list shows the order of events, and taking it empties it for the next check.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "2d/Label.h"
#include "2d/Node.h"
#include "2d/ProtectedNode.h"
#include "2d/Scene.h"
#include "2d/SpriteFrame.h"
#include "2d/SpriteGLFixture.h"
#include "2d/TextFieldTTF.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/IMEDispatcher.h"
#include "base/PoolManager.h"
#include "base/Scheduler.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "support/GLTestFixture.h"
#include "support/StubGLView.h"
#include "support/TestDirector.h"
#include "ui/UIEditBox/UIEditBox.h"
#include "ui/UIEditBox/UIEditBoxImplCommon.h"
#include "ui/UIScale9Sprite.h"

using kiln::Director;
using kiln::GLFWEventHandler;
using kiln::Label;
using kiln::Size;
using kiln::Vec2;
using kiln::ui::EditBox;
using kiln::ui::EditBoxDelegate;
using kiln::ui::EditBoxImplCommon;
using Lines = std::vector<std::string>;

namespace {

// Frame and design size are both set from these, and moveTo flips y against the height, so the
// three have to agree.
constexpr float kWinWidth = 1024.0f;
constexpr float kWinHeight = 768.0f;

// An edit box that shows its engine-drawn field.
class FieldBox : public EditBox
{
public:
    static FieldBox* create(const Size& size)
    {
        auto* box = new FieldBox();
        // Until autorelease the box belongs to this function alone, so a failed init deletes it
        // directly and the caller gets null.
        if (!box->initWithSizeAndBackgroundSprite(size, kiln::ui::Scale9Sprite::create()))
        {
            delete box;
            return nullptr;
        }
        box->autorelease();
        return box;
    }
    // The cast is unchecked and relies on the box's implementation deriving from
    // EditBoxImplCommon.
    EditBoxImplCommon* field() const { return static_cast<EditBoxImplCommon*>(_editBoxImpl); }
};

// The text with "|" at the caret and "{" at the other end of a selection.
std::string markedState(EditBoxImplCommon* field)
{
    std::string text = field->getText();
    // Caret and anchor are byte offsets into the UTF-8 text, which is what lets them serve as
    // insert positions below.
    const size_t caret = field->getCaretPosition();
    const size_t anchor = field->getSelectionAnchor();
    if (anchor != caret)
        text.insert(anchor, "{");
    // A "{" put in before the caret moves it along by one: "abcd" with anchor 2 and caret 4
    // becomes "ab{cd", then "ab{cd|" at 5. An anchor after the caret shifts nothing.
    text.insert(caret + (anchor < caret ? 1 : 0), "|");
    return text;
}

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
        // Swapping leaves the log empty, so the next check sees only what was reported since.
        taken.swap(log);
        return taken;
    }

    Lines log;
    // Lets the floor listener tell whether a press reached it while the box was still being
    // edited.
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
        // Returning false declines the touch, so each press leaves one entry here and its moves
        // and release are not followed.
        listener->onTouchBegan = [this](kiln::Touch*, kiln::Event*) {
            delegate.log.push_back(delegate.editing ? "floor while editing" : "floor");
            return false;
        };
        // Scene graph priority asks the node drawn on top first, so the box, added after the
        // floor, can swallow a press before this listener hears it.
        _director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, floor);

        box = FieldBox::create(Size(200, 40));
        ASSERT_NE(box, nullptr);
        // Centred on this point, the box covers x 200 to 400 and y 280 to 320; the tests choose
        // their points inside and outside from that.
        box->setPosition(Vec2(300, 300));
        box->setDelegate(&delegate);
        scene->addChild(box);
    }

    void TearDown() override
    {
        // The scene is still null when setup ended before creating it, and then there is nothing
        // to take down.
        if (!scene)
            return;
        scene->onExit();
        _director->setRunningScene(nullptr);
        // This drops the pool's references to the scene and the boxes while the director and view
        // are still in place.
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        _director->setOpenGLView(nullptr);
        // The view was made with new, so this gives back the fixture's own reference after the
        // director has let go of it.
        _view->release();
        Director::destroyInstance();
        kiln::GLProgramCache::destroyInstance();
        kiln::GL::invalidateStateCache();
    }

    // Points in design space, origin bottom left.
    static void moveTo(Vec2 at) { GLFWEventHandler::onGLFWMouseMoveCallBack(nullptr, at.x, kWinHeight - at.y); }
    // The callback carries no position: a press or release happens wherever the last moveTo left
    // the cursor.
    static void button(int action) { GLFWEventHandler::onGLFWMouseCallBack(nullptr, GLFW_MOUSE_BUTTON_LEFT, action, 0); }
    static void click(Vec2 at)
    {
        moveTo(at);
        button(GLFW_PRESS);
        button(GLFW_RELEASE);
    }
    static void key(int which, int mods = 0)
    {
        // Key events enter no text by themselves; characters arrive through the separate callback
        // that type() uses.
        GLFWEventHandler::onGLFWKeyCallback(nullptr, which, 0, GLFW_PRESS, mods);
        GLFWEventHandler::onGLFWKeyCallback(nullptr, which, 0, GLFW_RELEASE, mods);
    }
    static void type(const std::u32string& text)
    {
        // One callback per code point, as GLFW delivers them, so an emoji beyond the basic plane
        // is a single call.
        for (char32_t character : text)
            GLFWEventHandler::onGLFWCharCallback(nullptr, static_cast<unsigned int>(character));
    }

    // The box's two labels, found anywhere below it: the placeholder is
    // drawn first, the text over it.
    Label* label(bool placeholder) const
    {
        std::vector<Label*> labels;
        collectLabels(box, labels);
        EXPECT_EQ(labels.size(), 2u);
        // EXPECT_EQ records the failure but does not stop, so this keeps the indexing below within
        // the list.
        if (labels.size() != 2)
            return nullptr;
        return placeholder ? labels[0] : labels[1];
    }
    static void collectLabels(kiln::Node* node, std::vector<Label*>& labels)
    {
        // Works on a copy, so that sorting leaves the node's own lists alone and protected
        // children can be merged in.
        std::vector<kiln::Node*> children(node->getChildren().begin(), node->getChildren().end());
        if (auto* protectedNode = dynamic_cast<kiln::ProtectedNode*>(node))
            children.insert(children.end(), protectedNode->getProtectedChildren().begin(),
                            protectedNode->getProtectedChildren().end());
        // Ordering by z puts what is drawn lower first, which label() relies on to tell the two
        // apart. The sort is stable, so equal orders stay as listed, regular children before
        // protected ones.
        std::stable_sort(children.begin(), children.end(), [](kiln::Node* a, kiln::Node* b) {
            return a->getLocalZOrder() < b->getLocalZOrder();
        });
        for (kiln::Node* child : children)
        {
            if (auto* found = dynamic_cast<Label*>(child))
                labels.push_back(found);
            collectLabels(child, labels);
        }
    }
    std::string shownText() const { return label(false)->getString(); }

    EditBoxImplCommon* field() const { return box->field(); }
    std::string state() const { return markedState(field()); }

    kiln::Scene* scene = nullptr;
    FieldBox* box = nullptr;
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
    // The empty log also shows that the box swallowed the press, since the floor would have
    // written an entry otherwise.
    EXPECT_TRUE(delegate.take().empty());

    click(Vec2(350, 310));
    EXPECT_TRUE(delegate.editing);
    // A second click inside keeps the editing going.
    click(Vec2(260, 290));
    EXPECT_TRUE(delegate.editing);
    // A single "begin" for two clicks: the second neither restarted the editing nor fell through
    // to the floor.
    EXPECT_EQ(delegate.take(), (Lines{"begin"}));
    EXPECT_EQ(box->getDescription(), "EditBox");
}

TEST_F(EditBoxInput, typedTextReachesOnlyTheBoxAndGetTextFollowsIt)
{
    // A rival text field holds the input method first, so the box has to take it over when it
    // opens.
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
    // The accented letter is two bytes in UTF-8, yet one backspace removes it whole and brings
    // back "abc". The setText call before the click is not reported.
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
    // The NUMERIC row takes a letter and a line break just as ANY does: that mode neither filters
    // characters nor ends on return.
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
        // The ANY case leaves the box in editing, so each round first ends the last one, then
        // empties the text and throws away the reports this caused.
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
    // The entry is "floor" and not "floor while editing", so the editing was over before the press
    // was passed on.
    EXPECT_EQ(delegate.take(), (Lines{"end a", "return", "floor"}));

    // Presses elsewhere, with nothing being edited, go straight through.
    click(Vec2(700, 600));
    EXPECT_EQ(delegate.take(), (Lines{"floor"}));
}

TEST_F(EditBoxInput, leavingTheStageEndsEditing)
{
    // Opens the box directly, as a finished touch on it would, with no cursor involved.
    box->touchDownAction(box, EditBox::TouchEventType::ENDED);
    // The box can still be used after this, because the autorelease pool holds its reference until
    // TearDown empties the pool.
    box->removeFromParent();
    EXPECT_EQ(delegate.take(), (Lines{"begin", "end ", "return"}));
    type(U"z");
    EXPECT_EQ(box->getText(), "");
}

TEST_F(EditBoxInput, theMaximumLengthCountsUTF16UnitsAndRefusesWhatWouldPassIt)
{
    // The "a" takes one unit and the face two, which fills the limit of three, so the "b" is
    // refused.
    box->setMaxLength(3);
    EXPECT_EQ(box->getMaxLength(), 3);
    click(Vec2(300, 300));
    // The face takes two units, beyond the basic plane.
    type(U"a\U0001F600b");
    EXPECT_EQ(box->getText(), "a\xF0\x9F\x98\x80");
    box->setInputMode(EditBox::InputMode::ANY);
    // A line break counts as a unit too, so it is refused while the text is full.
    key(GLFW_KEY_ENTER);
    EXPECT_EQ(box->getText(), "a\xF0\x9F\x98\x80");
    // Removing the face frees two units, just enough for "bc".
    key(GLFW_KEY_BACKSPACE);
    type(U"bc");
    EXPECT_EQ(box->getText(), "abc");

    // Zero is a real limit, not the lack of one. Lowering it does not cut the text already there:
    // backspace leaves "ab", and the "x" is refused.
    box->setMaxLength(0);
    key(GLFW_KEY_BACKSPACE);
    type(U"x");
    EXPECT_EQ(box->getText(), "ab");
}

// Input methods and code hand over bytes, not characters: a NUL is dropped
// and a stray byte counts as the U+FFFD it becomes, so the limit holds.
TEST_F(EditBoxInput, theMaximumLengthHoldsForNulsAndBytesThatAreNotUTF8)
{
    box->setMaxLength(0);
    click(Vec2(300, 300));
    // The length is passed along because the text begins with a NUL, at which a C string would
    // end.
    kiln::IMEDispatcher::sharedDispatcher()->dispatchInsertText("\0AAAAAAA", 8);
    EXPECT_EQ(box->getText(), "");

    box->setMaxLength(1);
    // This lone continuation byte turns into U+FFFD, three bytes in UTF-8 but one UTF-16 unit,
    // which uses up the limit of 1 and leaves no room for the "A".
    box->setText("\x94");
    type(U"A");
    EXPECT_EQ(box->getText(), "\xEF\xBF\xBD");
    // Neither the setText call nor the refused input counts as a change.
    EXPECT_EQ(delegate.take(), (Lines{"begin"}));
}

TEST_F(EditBoxInput, secureEntryShowsBulletsFromTheOneTextBuffer)
{
    box->setInputFlag(EditBox::InputFlag::PASSWORD);
    box->setText("se");
    EXPECT_EQ(shownText(), "\u2022\u2022");
    click(Vec2(300, 300));
    type(U"\u00e9t");
    EXPECT_EQ(box->getText(), "se\u00e9t");
    // Bullets count characters, not bytes: the text is five bytes long but shows four.
    EXPECT_EQ(shownText(), "\u2022\u2022\u2022\u2022");
    // Other flags never switch the masking off again.
    box->setInputFlag(EditBox::InputFlag::SENSITIVE);
    EXPECT_EQ(shownText(), "\u2022\u2022\u2022\u2022");
}

TEST_F(EditBoxInput, thePlaceholderHasItsOwnFontAndShowsOnlyWhileEmpty)
{
    // Two thirds of the height until a size is given.
    EXPECT_FLOAT_EQ(label(false)->getSystemFontSize(), 26.0f);
    // Two thirds of 40 is 26.67, and the size expected is the whole number below it.
    EXPECT_FLOAT_EQ(label(true)->getSystemFontSize(), 26.0f);

    box->setFont("fonts/Hiragino Kaku Gothic ProN.ttf", 20);
    box->setPlaceHolder("Circuit name");
    box->setPlaceholderFontSize(18);
    EXPECT_FLOAT_EQ(label(false)->getSystemFontSize(), 20.0f);
    // The label reports the font by its file name, without the folder and the extension.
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
    // A null text is ignored and does not clear the box.
    box->setText(nullptr);
    EXPECT_EQ(box->getText(), "x");
}

TEST_F(EditBoxInput, theCaretBlinksWhileEditingAsTimePasses)
{
    box->setText("a");
    EXPECT_FALSE(field()->isCaretShown());
    click(Vec2(300, 300));
    EXPECT_TRUE(field()->isCaretShown());
    EXPECT_EQ(shownText(), "a");
    kiln::Scheduler* scheduler = Director::getInstance()->getScheduler();
    // The first tick only starts the refresh timer's clock.
    for (int step = 0; step < 6; ++step)
        scheduler->update(0.1f);
    // Five counted steps of 0.1 s make the half second after which the caret goes dark; the five
    // below bring it back.
    EXPECT_FALSE(field()->isCaretShown());
    for (int step = 0; step < 5; ++step)
        scheduler->update(0.1f);
    EXPECT_TRUE(field()->isCaretShown());
    // Pressed while the caret is showing, so it is the end of editing that hides it and not the
    // blink.
    key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(field()->isCaretShown());
}

// A key chord, or characters typed when `text` is set.
struct Stroke
{
    int key;
    int mods;
    // When this is set, the key and mods are ignored. It points at a string literal and owns
    // nothing.
    const char32_t* text;
};
constexpr int kCtrl = GLFW_MOD_CONTROL;
constexpr int kShift = GLFW_MOD_SHIFT;
Stroke press(int key, int mods = 0)
{
    return {key, mods, nullptr};
}
Stroke typed(const char32_t* text)
{
    return {0, 0, text};
}

TEST_F(EditBoxInput, keysMoveTheCaretAndSelectionAndEditAroundThem)
{
    enum Kind
    {
        kSingle,
        kMulti,
        kSecure
    };
    // The plain step row, traced: Ctrl+A selects "abcd", Left drops the selection at its start,
    // two Shift+Right select "ab", and Right lands on that selection's right edge, giving "ab|cd"
    // and not "abc|d".
    const struct
    {
        const char* what;
        // Secure cases run in single-line mode with the password flag. There a word key crosses
        // the whole line, so it does not show where the spaces are.
        Kind kind;
        const char* text; // the caret starts after it
        std::vector<Stroke> strokes;
        // The column row, traced: Up and End reach column 5 of "defgh", Down stops at column 2 of
        // the shorter "ij", and Shift+Up twice returns to 5, then ends after "abc". Had the column
        // been forgotten on "ij", the caret would stand at "ab|c".
        const char* state; // "|" the caret, "{" the selection's other end
    } cases[] = {
        {"left steps over whole characters", kSingle, "a\u00e9\u20ac\U0001F600b", {press(GLFW_KEY_LEFT), press(GLFW_KEY_LEFT)},
         "a\u00e9\u20ac|\U0001F600b"},
        {"shift selects and typing replaces", kSingle, "a\u00e9\u20ac\U0001F600b",
         {press(GLFW_KEY_LEFT), press(GLFW_KEY_LEFT), press(GLFW_KEY_LEFT, kShift), typed(U"x")},
         "a\u00e9x|\U0001F600b"},
        {"backspace takes a whole character", kSingle, "a\U0001F600", {press(GLFW_KEY_BACKSPACE)}, "a|"},
        {"ctrl moves by words", kSingle, "one two  three",
         {press(GLFW_KEY_LEFT, kCtrl), press(GLFW_KEY_LEFT, kCtrl), press(GLFW_KEY_RIGHT, kCtrl)}, "one two|  three"},
        {"ctrl shift selects words", kSingle, "one, two",
         {press(GLFW_KEY_HOME), press(GLFW_KEY_RIGHT, kCtrl | kShift), press(GLFW_KEY_RIGHT, kCtrl | kShift)},
         "{one, two|"},
        {"shift end selects to the end, backspace removes it", kSingle, "hello world",
         {press(GLFW_KEY_HOME), press(GLFW_KEY_RIGHT), press(GLFW_KEY_END, kShift), press(GLFW_KEY_BACKSPACE)}, "h|"},
        {"a plain step leaves a selection at its near edge", kSingle, "abcd",
         {press(GLFW_KEY_A, kCtrl), press(GLFW_KEY_LEFT), press(GLFW_KEY_RIGHT, kShift), press(GLFW_KEY_RIGHT, kShift),
          press(GLFW_KEY_RIGHT)},
         "ab|cd"},
        {"delete removes the character after the caret or nothing at the end", kSingle, "abc",
         {press(GLFW_KEY_HOME), press(GLFW_KEY_DELETE), press(GLFW_KEY_END), press(GLFW_KEY_DELETE)}, "bc|"},
        {"delete removes a selection", kSingle, "abcd",
         {press(GLFW_KEY_LEFT, kShift), press(GLFW_KEY_LEFT, kShift), press(GLFW_KEY_DELETE)}, "ab|"},
        {"ctrl a selects all and typing replaces it", kSingle, "old", {press(GLFW_KEY_A, kCtrl), typed(U"n\u00e9w")},
         "n\u00e9w|"},
        {"up and down keep their column", kMulti, "abc\ndefgh\nij",
         {press(GLFW_KEY_UP), press(GLFW_KEY_END), press(GLFW_KEY_DOWN), press(GLFW_KEY_UP, kShift),
          press(GLFW_KEY_UP, kShift)},
         "abc|\ndefgh\nij{"},
        {"up on the first line goes to its start", kMulti, "abc\nde", {press(GLFW_KEY_UP), press(GLFW_KEY_UP)}, "|abc\nde"},
        {"home and end stay on their line", kMulti, "abc\ndef",
         {press(GLFW_KEY_LEFT), press(GLFW_KEY_HOME), press(GLFW_KEY_END, kShift)}, "abc\n{def|"},
        {"return replaces the selection with a line break", kMulti, "ab",
         {press(GLFW_KEY_LEFT, kShift), press(GLFW_KEY_ENTER)}, "a\n|"},
        {"secure steps over whole characters", kSecure, "p\u00e9\u20ac", {press(GLFW_KEY_LEFT), press(GLFW_KEY_BACKSPACE)},
         "p|\u20ac"},
        {"secure words are the whole line", kSecure, "pass word",
         {press(GLFW_KEY_LEFT, kCtrl), press(GLFW_KEY_RIGHT, kCtrl | kShift)}, "{pass word|"},
        {"secure cut removes nothing", kSecure, "pass word",
         {press(GLFW_KEY_A, kCtrl), press(GLFW_KEY_X, kCtrl), press(GLFW_KEY_C, kCtrl)}, "{pass word|"},
        {"secure typing replaces the selection", kSecure, "pass", {press(GLFW_KEY_A, kCtrl), typed(U"\u00e9")},
         "\u00e9|"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh box for each case, so no text, flag or selection carries over. It lies over the
        // fixture's own box, which does no harm as it is opened without a click.
        FieldBox* one = FieldBox::create(Size(200, 80));
        ASSERT_NE(one, nullptr);
        one->setFont("DejaVu Sans Mono", 16);
        one->setInputMode(c.kind == kMulti ? EditBox::InputMode::ANY : EditBox::InputMode::SINGLE_LINE);
        if (c.kind == kSecure)
            one->setInputFlag(EditBox::InputFlag::PASSWORD);
        one->setPosition(Vec2(300, 300));
        scene->addChild(one);
        one->setText(c.text);
        one->touchDownAction(one, EditBox::TouchEventType::ENDED);
        for (const Stroke& stroke : c.strokes)
        {
            if (stroke.text)
                type(stroke.text);
            else
                key(stroke.key, stroke.mods);
        }
        EXPECT_EQ(markedState(one->field()), c.state);
        // Leaving the scene ends this box's editing, so the next case's keys go to its own box.
        one->removeFromParent();
    }
}

TEST_F(EditBoxInput, theDelegateHearsOfEachChangeOnceAndOfNoMove)
{
    box->setText("abc");
    box->touchDownAction(box, EditBox::TouchEventType::ENDED);
    // Selects the "c", drops that selection by going to the start, then selects all of "abc":
    // three moves and no report.
    key(GLFW_KEY_LEFT, kShift);
    key(GLFW_KEY_HOME);
    key(GLFW_KEY_END, kShift);
    EXPECT_EQ(delegate.take(), (Lines{"begin"}));
    // Typing over a selection is one change, as is a delete of one.
    type(U"x");
    key(GLFW_KEY_A, kCtrl);
    key(GLFW_KEY_BACKSPACE);
    // The text is already empty, so this backspace and the delete after it change nothing and are
    // not reported.
    key(GLFW_KEY_BACKSPACE);
    key(GLFW_KEY_DELETE);
    EXPECT_EQ(delegate.take(), (Lines{"changed x", "changed "}));
}

// The box is 200 x 40 at (300, 300): its text starts at x = 204 and its
// middle line is y = 300. Monospaced characters of 16 pixels are 9.6 to 10
// points wide, so a column's boundary is never more than 3 points from
// where the test aims.
TEST_F(EditBoxInput, clicksPlaceTheCaretDragsSelectAndDoubleClicksTakeAWord)
{
    box->setFont("DejaVu Sans Mono", 16);
    box->setInputMode(EditBox::InputMode::SINGLE_LINE);
    box->setText("abc defg hi");
    // 9.8 lies midway between the two possible widths, so the error grows by at most 0.2 a
    // character: column 8 is aimed at 282.4, within 1.6 points of its boundary and far less than
    // half a character.
    const auto column = [](int characters) { return Vec2(204.0f + characters * 9.8f, 300.0f); };

    // The opening click puts the caret at the nearest boundary.
    click(column(2));
    EXPECT_EQ(state(), "ab|c defg hi");
    // No time has passed since the last click, but this one is 29.4 points away, too far to make a
    // double click.
    click(column(5));
    EXPECT_EQ(state(), "abc d|efg hi");
    // A second press at once, close by, is a double click on "defg".
    click(column(5));
    EXPECT_EQ(state(), "abc {defg| hi");
    kiln::Scheduler* scheduler = Director::getInstance()->getScheduler();
    // Time advances through the scheduler and not by waiting, so these eight steps are what makes
    // the next click late.
    for (int step = 0; step < 8; ++step)
        scheduler->update(0.1f);
    // Too late for a double click: this one is a plain click.
    click(column(5));
    EXPECT_EQ(state(), "abc d|efg hi");

    // A drag selects, on to the end when it leaves the box.
    moveTo(column(2));
    button(GLFW_PRESS);
    moveTo(column(8));
    // The anchor stays at 2, where the press landed, while the caret follows the cursor to 8.
    EXPECT_EQ(state(), "ab{c defg| hi");
    moveTo(Vec2(600, 600));
    button(GLFW_RELEASE);
    EXPECT_EQ(state(), "ab{c defg hi|");
    // Letting go outside does not end the editing; it takes a press out there to do that.
    EXPECT_TRUE(delegate.editing);
    EXPECT_EQ(delegate.take(), (Lines{"begin"}));
}

TEST_F(EditBoxInput, theTextScrollsToKeepTheCaretInsideTheBox)
{
    // The space between the box's edge and its text, which is also why the text in the click test
    // starts at 204 and not 200.
    const float padding = 4.0f;
    box->setFont("DejaVu Sans Mono", 16);
    box->setInputMode(EditBox::InputMode::SINGLE_LINE);
    box->touchDownAction(box, EditBox::TouchEventType::ENDED);
    // These 43 characters take at least 412 points and the box shows 192 of them, so the origin
    // has to move some 220 to the left. The 150 asked for below leaves room for font differences.
    type(U"the quick brown fox jumps over the lazy dog");
    // Sideways: the end of the line stands at the box's right edge.
    EXPECT_LT(field()->getTextOrigin().x, padding - 150.0f);
    key(GLFW_KEY_HOME);
    EXPECT_FLOAT_EQ(field()->getTextOrigin().x, padding);
    key(GLFW_KEY_END);
    const float scrolled = field()->getTextOrigin().x;
    // Ending the edit scrolls back to the start of the line, although the caret was at its end.
    key(GLFW_KEY_ESCAPE);
    EXPECT_FLOAT_EQ(field()->getTextOrigin().x, padding);
    EXPECT_LT(scrolled, padding - 150.0f);

    // Up and down: 40 points show about two lines of the six.
    box->setInputMode(EditBox::InputMode::ANY);
    box->setText("1\n2\n3\n4\n5");
    box->touchDownAction(box, EditBox::TouchEventType::ENDED);
    // Return adds a sixth, empty line, and the view has to follow the caret down to it.
    key(GLFW_KEY_ENTER);
    // The origin is measured up from the bottom of the box, so unscrolled text starts at 40 - 4 =
    // 36, and scrolling down raises it.
    const float top = 40.0f - padding;
    EXPECT_GT(field()->getTextOrigin().y, top + 60.0f);
    // Five steps lead from the sixth line to the first, where the origin has to be back at exactly
    // its unscrolled place.
    for (int line = 0; line < 5; ++line)
        key(GLFW_KEY_UP);
    EXPECT_FLOAT_EQ(field()->getTextOrigin().y, top);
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
    // A background image that cannot be loaded fails the whole creation: the caller gets null and
    // not a box without a background.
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
            // With this variable set to any value, a missing GL context is a failure and not a
            // skip, so a machine meant to have one cannot pass by leaving these tests out. Both
            // macros return, and the base setup is not reached.
            if (std::getenv("KILN_REQUIRE_GL"))
                FAIL() << why;
            GTEST_SKIP() << why;
        }
        EditBoxInput::SetUp();
    }

    void TearDown() override
    {
        // After a skip the scene was never made, and the base has nothing to undo.
        if (scene)
            EditBoxInput::TearDown();
    }
};

TEST_F(GLEditBoxPaste, ctrlVPastesTheClipboardOrRefusesItWhole)
{
    glfwSetClipboardString(kiln::testing::GLTestFixture::window(), "hello");
    box->setMaxLength(7);
    click(Vec2(300, 300));
    // V without Ctrl is just a key press and pastes nothing.
    key(GLFW_KEY_V);
    key(GLFW_KEY_V, GLFW_MOD_CONTROL);
    EXPECT_EQ(box->getText(), "hello");
    // Five more would pass the seven: none of them goes in.
    key(GLFW_KEY_V, GLFW_MOD_CONTROL);
    // A second paste would make ten characters. It is not cut down to the two that still fit, and
    // no change is reported.
    EXPECT_EQ(box->getText(), "hello");
    EXPECT_EQ(delegate.take(), (Lines{"begin", "changed hello"}));
}

TEST_F(GLEditBoxPaste, copyCutAndPasteRoundTripThroughTheDesktopClipboard)
{
    GLFWwindow* window = kiln::testing::GLTestFixture::window();
    box->setText("ab \u00e9\U0001F600");
    box->touchDownAction(box, EditBox::TouchEventType::ENDED);
    key(GLFW_KEY_A, kCtrl);
    key(GLFW_KEY_C, kCtrl);
    ASSERT_NE(glfwGetClipboardString(window), nullptr);
    // The string belongs to GLFW and lasts only until the next clipboard call, so it is fetched
    // anew for each check.
    EXPECT_STREQ(glfwGetClipboardString(window), "ab \u00e9\U0001F600");
    // Drops the selection first, or the paste would replace the text and not add to it.
    key(GLFW_KEY_END);
    key(GLFW_KEY_V, kCtrl);
    EXPECT_EQ(state(), "ab \u00e9\U0001F600ab \u00e9\U0001F600|");

    key(GLFW_KEY_HOME);
    key(GLFW_KEY_RIGHT, kShift);
    key(GLFW_KEY_RIGHT, kShift);
    key(GLFW_KEY_X, kCtrl);
    EXPECT_STREQ(glfwGetClipboardString(window), "ab");
    // Pasting over a selection replaces it.
    key(GLFW_KEY_RIGHT, kShift);
    // The selected character is the space left at the front by the cut, and "ab" takes its place.
    key(GLFW_KEY_V, kCtrl);
    EXPECT_EQ(state(), "ab|\u00e9\U0001F600ab \u00e9\U0001F600");
    // Three reports for the first paste, the cut and the second paste; copying changes no text and
    // adds none.
    EXPECT_EQ(delegate.take(), (Lines{"begin", "changed ab \u00e9\U0001F600ab \u00e9\U0001F600",
                                      "changed  \u00e9\U0001F600ab \u00e9\U0001F600",
                                      "changed ab\u00e9\U0001F600ab \u00e9\U0001F600"}));
}

TEST_F(GLEditBoxPaste, secureTextNeverReachesTheClipboard)
{
    GLFWwindow* window = kiln::testing::GLTestFixture::window();
    // A known value put there first, so that a copy or cut getting through would show by replacing
    // it.
    glfwSetClipboardString(window, "kept");
    box->setInputFlag(EditBox::InputFlag::PASSWORD);
    box->setText("secret");
    box->touchDownAction(box, EditBox::TouchEventType::ENDED);
    key(GLFW_KEY_A, kCtrl);
    key(GLFW_KEY_C, kCtrl);
    key(GLFW_KEY_X, kCtrl);
    EXPECT_STREQ(glfwGetClipboardString(window), "kept");
    // The refused cut leaves both the text and its selection as they were.
    EXPECT_EQ(state(), "{secret|");
    // Pasting into it is as in any box.
    key(GLFW_KEY_V, kCtrl);
    EXPECT_EQ(state(), "kept|");
    EXPECT_EQ(delegate.take(), (Lines{"begin", "changed kept"}));
}

// The box drawn on its own: the background first, the text over it.
class GLEditBoxDrawing : public kiln::testing::SpriteGLFixture
{
protected:
    // Pixels of the window whose red and blue pass the half-way mark.
    static void countColours(int* red, int* blue)
    {
        // Four bytes a pixel keep each row a multiple of four long, so GL's default packing adds
        // no gaps between rows.
        std::vector<uint8_t> pixels(kWidth * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        *red = 0;
        *blue = 0;
        // The two counts are independent, so a magenta pixel adds to both.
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
    // Text and placeholder both add red, but only the placeholder adds blue as well, and the blue
    // count therefore tells them apart.
    box->setPlaceholderFontColor(kiln::Color3B(255, 0, 255));

    int red = 0;
    int blue = 0;
    draw(box, &red, &blue);
    EXPECT_EQ(red, 0);
    // The box covers 12000 pixels, and the tolerance of 400 equals two of its rows, for edges that
    // do not fall exactly on pixels.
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
    // The same letters in the same font and size cover about the same area, whichever label draws
    // them.
    EXPECT_NEAR(red, placeholderRed, placeholderRed / 5);
    // Text hides about as much blue as it adds red. Asking for half of that allows for the blended
    // edges of the letters.
    EXPECT_LT(blue, 200 * 60 - placeholderRed / 2);
}

// The engine-drawn field under a view, so that its clipping applies, in the
// 256 x 256 GL window: red text on a blue box.
class GLEditBoxField : public kiln::testing::SpriteGLFixture
{
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        // When the base skips or fails, the view stays null, which TearDown checks before removing
        // it.
        if (IsSkipped() || HasFatalFailure())
            return;
        _view = new kiln::testing::StubGLView();
        _view->setFrameSize(kWidth, kHeight);
        _view->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::SHOW_ALL);
        Director::getInstance()->setOpenGLView(_view);
        kiln::Mat4 projection;
        kiln::Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &projection);
        Director::getInstance()->loadMatrix(kiln::MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    }

    void TearDown() override
    {
        if (_view)
        {
            // The director lets go of the view before it is released and before the base takes the
            // rest down.
            Director::getInstance()->setOpenGLView(nullptr);
            _view->release();
        }
        SpriteGLFixture::TearDown();
    }

    // A box of the given size centred in the window.
    FieldBox* makeBox(const Size& size, EditBox::InputMode mode)
    {
        kiln::Texture2D* texture = solidTexture(8, 8, kiln::Color4B(0, 0, 255, 255));
        auto* background = kiln::ui::Scale9Sprite::createWithSpriteFrame(
            kiln::SpriteFrame::createWithTexture(texture, kiln::Rect(0, 0, 8, 8)));
        // Built by hand and not through FieldBox::create, which would give it an empty sprite in
        // place of this blue background.
        auto* box = new FieldBox();
        if (!box->initWithSizeAndBackgroundSprite(size, background))
        {
            delete box;
            return nullptr;
        }
        box->autorelease();
        box->setPosition(Vec2(128, 128));
        box->setInputMode(mode);
        box->setFont("DejaVu Sans", 20);
        box->setFontColor(kiln::Color3B(255, 0, 0));
        return box;
    }

    struct Counts
    {
        int redInside = 0;
        int redOutside = 0;
        int highlight = 0;
    };

    // Draws the box alone and counts its pixels, inside and outside the
    // box's own rectangle.
    Counts draw(EditBox* box)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        box->visit(_renderer, kiln::Mat4::IDENTITY, 0);
        _renderer->render();
        std::vector<uint8_t> pixels(kWidth * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // The box has no parent and a unit is a pixel, so its bounding box is already in window
        // coordinates. Rows are read from the bottom up, which matches its y axis.
        const kiln::Rect area = box->getBoundingBox();
        Counts counts;
        for (int y = 0; y < kHeight; ++y)
        {
            for (int x = 0; x < kWidth; ++x)
            {
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
                // Tests the pixel's centre, so pixels along the box's edge fall clearly on one
                // side.
                const bool inside = area.containsPoint(Vec2(x + 0.5f, y + 0.5f));
                // Only nearly pure red counts: an edge pixel half red and half blue, about (128,
                // 0, 128), is left out.
                if (p[0] > 160 && p[1] < 80 && p[2] < 80)
                    ++(inside ? counts.redInside : counts.redOutside);
                // Each channel may be 24 off. The plain background (0, 0, 255) is 51 off in red,
                // and the red text is further still, so neither is taken for the highlight.
                if (std::abs(p[0] - 51) <= 24 && std::abs(p[1] - 115) <= 24 && std::abs(p[2] - 217) <= 24)
                    ++counts.highlight;
            }
        }
        return counts;
    }

    // Sends the editing command straight to the input dispatcher, since this fixture feeds no keys
    // through GLFW.
    static void command(kiln::IMECommand which) { kiln::IMEDispatcher::sharedDispatcher()->dispatchCommand(which); }

private:
    kiln::testing::StubGLView* _view = nullptr;
};

TEST_F(GLEditBoxField, aMultiLineBoxClipsItsTextAndScrollsToTheCaret)
{
    FieldBox* box = makeBox(Size(120, 40), EditBox::InputMode::ANY);
    ASSERT_NE(box, nullptr);
    // The wide first line against seven lines of a single letter makes the red count show which
    // part of the text is in view.
    box->setText("HHHHHHH\nH\nH\nH\nH\nH\nH\nH");
    const Counts top = draw(box);
    EXPECT_GT(top.redInside, 200);
    EXPECT_EQ(top.redOutside, 0);

    // The caret at the end of the last line: the text moves up, the single
    // "H" lines show (with the caret beside the last), and still nothing of
    // it outside the box.
    box->touchDownAction(box, EditBox::TouchEventType::ENDED);
    const Counts bottom = draw(box);
    EXPECT_GT(bottom.redInside, 20);
    EXPECT_LT(bottom.redInside, top.redInside / 2);
    EXPECT_EQ(bottom.redOutside, 0);
    // Opening the box puts the caret at the end and selects nothing.
    EXPECT_EQ(bottom.highlight, 0);
}

TEST_F(GLEditBoxField, aSelectionIsHighlightedBehindItsText)
{
    FieldBox* box = makeBox(Size(200, 40), EditBox::InputMode::SINGLE_LINE);
    ASSERT_NE(box, nullptr);
    box->setText("HHHH HHHH");
    const Counts plain = draw(box);
    EXPECT_EQ(plain.highlight, 0);

    box->touchDownAction(box, EditBox::TouchEventType::ENDED);
    // From the start of the line, four steps to the right select the first "HHHH" and stop before
    // the space.
    command(kiln::IMECommand::MoveToLineStart);
    for (int step = 0; step < 4; ++step)
        command(kiln::IMECommand::SelectRight);
    const Counts half = draw(box);
    command(kiln::IMECommand::SelectAll);
    const Counts all = draw(box);
    // The highlight spans the selected characters, and the text still draws
    // over it in full.
    EXPECT_GT(half.highlight, 100);
    // Nine characters against four should give about twice the area. Half as much again is enough,
    // as the space is narrower than a letter.
    EXPECT_GT(all.highlight, half.highlight * 3 / 2);
    // Stays below the box's 8000 pixels: the highlight covers the selected characters and not the
    // whole field.
    EXPECT_LT(all.highlight, 200 * 40);
    // Within a twentieth of the unselected count, so the highlight does not cover the letters.
    EXPECT_NEAR(all.redInside, plain.redInside, plain.redInside / 20);

    // A plain move drops the selection, and its highlight has to go with it.
    command(kiln::IMECommand::MoveRight);
    EXPECT_EQ(draw(box).highlight, 0);
}
