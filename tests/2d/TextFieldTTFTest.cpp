/*
 * Checks a text field that takes keyboard input through the shared IME dispatcher and shows it
 * through the label it is built on. The tests keep three things apart: the typed bytes, the count
 * of whole characters, and the text on show, which may be the placeholder or bullets. Input goes
 * to the dispatcher, which hands it to the attached field, so a test must attach before it types.
 * A delegate is asked about focus, insertions, deletions and drawing, and may take them over. The
 * first fixture sets up no GL context; the second draws fields and reads the window back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "2d/SpriteGLFixture.h"
#include "2d/TextFieldTTF.h"
#include "base/Director.h"
#include "base/IMEDispatcher.h"
#include "base/PoolManager.h"
#include "platform/GLView.h"

using kiln::Color3B;
using kiln::Color4B;
using kiln::Director;
using kiln::IMEDispatcher;
using kiln::Label;
using kiln::Mat4;
using kiln::TextFieldDelegate;
using kiln::TextFieldTTF;

namespace {

const Color4B kGrey(127, 127, 127, 255);
const Color4B kWhite(255, 255, 255, 255);
// U+2022 in UTF-8, three bytes long.
const std::string kBullet = "\xE2\x80\xA2";

// A field that also tells what its label shows, as opposed to what was typed.
class ProbedField : public TextFieldTTF
{
public:
    static ProbedField* create(const std::string& placeholder)
    {
        auto* field = new ProbedField();
        field->initWithPlaceHolder("", "Helvetica", 24);
        field->autorelease();
        if (!placeholder.empty())
            field->setPlaceHolder(placeholder);
        return field;
    }

    // The qualified call passes by the field's own getString, which gives the typed text, and
    // returns what the label draws.
    const std::string& shownText() const { return Label::getString(); }
    const Color4B& shownColor() const { return getTextColor(); }
};

// Records every hook call and answers as told.
class RecordingDelegate : public TextFieldDelegate
{
public:
    // True means the delegate has dealt with the event and the field does nothing more with it.
    // With all of them false the field behaves as if it had no delegate.
    bool takeAttach = false;
    bool takeDetach = false;
    bool takeInsert = false;
    bool takeNewLine = false;
    bool takeDelete = false;
    bool takeVisit = false;

    std::vector<std::string> inserted;
    std::vector<std::string> deleted;
    int attaches = 0;
    int detaches = 0;
    int visits = 0;

    bool onTextFieldAttachWithIME(TextFieldTTF*) override
    {
        ++attaches;
        return takeAttach;
    }
    bool onTextFieldDetachWithIME(TextFieldTTF*) override
    {
        ++detaches;
        return takeDetach;
    }
    bool onTextFieldInsertText(TextFieldTTF*, const char* text, size_t length) override
    {
        const std::string bytes(text, length);
        inserted.push_back(bytes);
        // The new line has a flag of its own, so a test can hold on to the focus while ordinary
        // letters still go in.
        return bytes == "\n" ? takeNewLine : takeInsert;
    }
    bool onTextFieldDeleteBackward(TextFieldTTF*, const char* text, size_t length) override
    {
        deleted.emplace_back(text, length);
        return takeDelete;
    }
    bool onVisit(TextFieldTTF*, kiln::Renderer*, const Mat4&, uint32_t) override
    {
        ++visits;
        return takeVisit;
    }
};

IMEDispatcher* ime()
{
    return IMEDispatcher::sharedDispatcher();
}

// Goes to the dispatcher and not to a field, so what arrives depends on which field is attached.
void type(const std::string& text)
{
    ime()->dispatchInsertText(text.c_str(), text.size());
}

class TextFieldInput : public ::testing::Test
{
protected:
    void SetUp() override { field = ProbedField::create("Name"); }

    void TearDown() override
    {
        // Destroying the fields also takes them off the dispatcher.
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
    }

    // Held by the autorelease pool alone, so it is gone once TearDown has cleared the pool.
    ProbedField* field = nullptr;
};

TEST_F(TextFieldInput, startsEmptyShowingThePlaceHolderInGrey)
{
    EXPECT_EQ(field->getString(), "");
    EXPECT_EQ(field->getPlaceHolder(), "Name");
    EXPECT_EQ(field->shownText(), "Name");
    EXPECT_EQ(field->shownColor(), kGrey);
    EXPECT_EQ(field->getColorSpaceHolder(), kGrey);
    EXPECT_EQ(field->getCharCount(), 0);
    EXPECT_FALSE(field->isSecureTextEntry());
    EXPECT_EQ(field->getSystemFontName(), "Helvetica");
    EXPECT_FLOAT_EQ(field->getSystemFontSize(), 24);
}

TEST_F(TextFieldInput, creatorsSetFontAndPlaceHolder)
{
    TextFieldTTF* boxed = TextFieldTTF::textFieldWithPlaceHolder("Code", kiln::Size(200, 40),
                                                                  kiln::TextHAlignment::RIGHT, "Serif", 18);
    ASSERT_NE(boxed, nullptr);
    EXPECT_EQ(boxed->getPlaceHolder(), "Code");
    EXPECT_EQ(boxed->getSystemFontName(), "Serif");
    EXPECT_FLOAT_EQ(boxed->getSystemFontSize(), 18);
    EXPECT_EQ(boxed->getDimensions().width, 200);
    EXPECT_EQ(boxed->getDimensions().height, 40);
    EXPECT_EQ(boxed->getHorizontalAlignment(), kiln::TextHAlignment::RIGHT);
    EXPECT_EQ(boxed->getVerticalAlignment(), kiln::TextVAlignment::CENTER);
    EXPECT_EQ(boxed->Label::getString(), "Code");

    TextFieldTTF* plain = TextFieldTTF::textFieldWithPlaceHolder("", "Serif", 18);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getPlaceHolder(), "");
    EXPECT_EQ(plain->Label::getString(), "");
}

TEST_F(TextFieldInput, typedTextReachesOnlyTheAttachedField)
{
    ProbedField* other = ProbedField::create("Other");
    ASSERT_TRUE(field->attachWithIME());

    type("a");
    type("\xC3\xA9");           // é, two bytes
    type("\xE2\x82\xAC");       // €, three bytes
    type("\xF0\x9F\x98\x80z");  // an emoji (four bytes) and z in one go

    const std::string typed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    EXPECT_EQ(field->getString(), typed);
    EXPECT_EQ(field->shownText(), typed);
    EXPECT_EQ(field->shownColor(), kWhite);
    // Characters, not bytes: 1 + 2 + 3 + 4 + 1 makes eleven bytes but five characters. The last
    // call brings two characters at once, so the field has to count inside the text it is given.
    EXPECT_EQ(field->getCharCount(), 5);
    EXPECT_EQ(ime()->getContentText(), typed);
    EXPECT_EQ(other->getString(), "");
    EXPECT_EQ(other->shownText(), "Other");

    ASSERT_TRUE(field->detachWithIME());
    type("b");
    EXPECT_EQ(field->getString(), typed);
}

TEST_F(TextFieldInput, backspaceDeletesOneWholeCharacterAtATime)
{
    ASSERT_TRUE(field->attachWithIME());
    type("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");

    struct Step
    {
        std::string left;
        int count;
    };
    // One backspace takes a character's continuation bytes together with its lead byte: four
    // bytes, then three, two and one. Cutting a single byte would leave broken UTF-8.
    const Step steps[] = {
        {"a\xC3\xA9\xE2\x82\xAC", 3},
        {"a\xC3\xA9", 2},
        {"a", 1},
        {"", 0},
    };
    for (const Step& step : steps)
    {
        ime()->dispatchDeleteBackward();
        EXPECT_EQ(field->getString(), step.left);
        EXPECT_EQ(field->getCharCount(), step.count);
    }
    // Emptied: the placeholder is back, in its own colour.
    EXPECT_EQ(field->shownText(), "Name");
    EXPECT_EQ(field->shownColor(), kGrey);

    ime()->dispatchDeleteBackward();
    EXPECT_EQ(field->getString(), "");
    EXPECT_EQ(field->shownText(), "Name");
}

TEST_F(TextFieldInput, backspaceOverStrayContinuationBytesStopsAtTheStart)
{
    ASSERT_TRUE(field->attachWithIME());
    // Both bytes have the form 10xxxxxx and no lead byte goes before them, so they count as no
    // characters. The search backwards for a lead byte finds none and must stop at the first byte;
    // one backspace then empties the text.
    field->setString("\x80\xA9");
    EXPECT_EQ(field->getCharCount(), 0);
    ime()->dispatchDeleteBackward();
    EXPECT_EQ(field->getString(), "");
    EXPECT_EQ(field->shownText(), "Name");
}

TEST_F(TextFieldInput, aNewLineEndsTheInputAfterTheLettersBeforeIt)
{
    ASSERT_TRUE(field->attachWithIME());
    // The letters before the new line go in, the new line detaches the field, and cd is dropped.
    type("ab\ncd");
    EXPECT_EQ(field->getString(), "ab");
    EXPECT_EQ(field->getCharCount(), 2);
    // No longer attached: further typing is dropped.
    type("x");
    EXPECT_EQ(field->getString(), "ab");

    ASSERT_TRUE(field->attachWithIME());
    type("\n");
    type("y");
    EXPECT_EQ(field->getString(), "ab");
}

TEST_F(TextFieldInput, aDelegateThatTakesTheNewLineKeepsTheFocus)
{
    RecordingDelegate delegate;
    delegate.takeNewLine = true;
    field->setDelegate(&delegate);
    ASSERT_TRUE(field->attachWithIME());

    type("ab\n");
    type("c");
    EXPECT_EQ(field->getString(), "abc");
    // Letters and new line arrive as separate calls, the new line after the text before it. As the
    // delegate took it, no detach was even tried.
    EXPECT_EQ(delegate.inserted, (std::vector<std::string>{"ab", "\n", "c"}));
    EXPECT_EQ(delegate.detaches, 0);
}

TEST_F(TextFieldInput, aDelegateCanRefuseTheFocusEitherWay)
{
    RecordingDelegate delegate;
    field->setDelegate(&delegate);

    // Taking the attach means refusing it: the field stays off the dispatcher and the letter is
    // lost.
    delegate.takeAttach = true;
    EXPECT_FALSE(field->attachWithIME());
    type("a");
    EXPECT_EQ(field->getString(), "");

    delegate.takeAttach = false;
    ASSERT_TRUE(field->attachWithIME());
    delegate.takeDetach = true;
    EXPECT_FALSE(field->detachWithIME());
    // The new line asks to detach too, and is refused the same way.
    type("a\n");
    // Lands in the field, as the refused detach left it attached.
    type("b");
    EXPECT_EQ(field->getString(), "ab");

    delegate.takeDetach = false;
    EXPECT_TRUE(field->detachWithIME());
}

TEST_F(TextFieldInput, aDelegateThatTakesAnInsertionLeavesTextAndCountAlone)
{
    RecordingDelegate delegate;
    field->setDelegate(&delegate);
    ASSERT_TRUE(field->attachWithIME());
    type("ab");
    // Set after ab has gone in, so that the two byte character alone is withheld from text and
    // count.
    delegate.takeInsert = true;
    type("\xC3\xA9");
    EXPECT_EQ(field->getString(), "ab");
    EXPECT_EQ(field->getCharCount(), 2);
    EXPECT_EQ(delegate.inserted.back(), "\xC3\xA9");
}

TEST_F(TextFieldInput, aDelegateSeesTheWholeCharacterABackspaceDeletes)
{
    RecordingDelegate delegate;
    field->setDelegate(&delegate);
    ASSERT_TRUE(field->attachWithIME());
    type("a\xE2\x82\xAC");

    delegate.takeDelete = true;
    ime()->dispatchDeleteBackward();
    EXPECT_EQ(field->getString(), "a\xE2\x82\xAC");
    EXPECT_EQ(field->getCharCount(), 2);

    delegate.takeDelete = false;
    ime()->dispatchDeleteBackward();
    EXPECT_EQ(field->getString(), "a");
    // The same character twice: the first attempt was refused and left it there for the second.
    EXPECT_EQ(delegate.deleted, (std::vector<std::string>{"\xE2\x82\xAC", "\xE2\x82\xAC"}));
}

TEST_F(TextFieldInput, secureEntryShowsOneBulletPerByteAndNeverTheText)
{
    field->setTag(7);
    field->setSecureTextEntry(true);
    ASSERT_TRUE(field->attachWithIME());
    type("\xC3\xA9\xC3\xA9");  // two two-byte characters

    // Bullets follow the bytes, two for each of the two characters, while getCharCount stays at 2.
    // The dispatcher is still given the typed text.
    std::string bullets;
    for (int i = 0; i < 4; ++i)
        bullets += kBullet;
    EXPECT_EQ(field->shownText(), bullets);
    EXPECT_EQ(field->getString(), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(field->getCharCount(), 2);
    EXPECT_EQ(ime()->getContentText(), "\xC3\xA9\xC3\xA9");

    const std::string description = field->getDescription();
    // The description is built from the text on show, so it carries bullets in place of what was
    // typed.
    EXPECT_EQ(description, "<Label | Tag = 7, Label = >" + bullets);
    EXPECT_EQ(description.find("\xC3\xA9"), std::string::npos);

    ime()->dispatchDeleteBackward();
    EXPECT_EQ(field->shownText(), kBullet + kBullet);

    field->setSecureTextEntry(false);
    // Switching the mode changes the display alone; the typed text was kept and comes back.
    EXPECT_EQ(field->shownText(), "\xC3\xA9");
    field->setSecureTextEntry(true);
    EXPECT_EQ(field->shownText(), kBullet + kBullet);

    // The placeholder is no secret.
    field->setString("");
    EXPECT_EQ(field->shownText(), "Name");
}

TEST_F(TextFieldInput, coloursReachTheLabelOnlyForWhatShows)
{
    const Color4B red(255, 0, 0, 255);
    // Kept for later: the placeholder is showing, and it has a colour of its own.
    field->setTextColor(red);
    EXPECT_EQ(field->shownColor(), kGrey);

    field->setColorSpaceHolder(Color3B(0, 0, 200));
    EXPECT_EQ(field->getColorSpaceHolder(), Color4B(0, 0, 200, 255));
    EXPECT_EQ(field->shownColor(), Color4B(0, 0, 200, 255));

    field->setString("hi");
    EXPECT_EQ(field->shownColor(), red);
    EXPECT_EQ(field->getCharCount(), 2);

    field->setColorSpaceHolder(Color4B(0, 200, 0, 100));
    // Typed text is showing, so the new placeholder and its colour wait until the field is
    // emptied.
    field->setPlaceHolder("Other");
    EXPECT_EQ(field->shownColor(), red);
    EXPECT_EQ(field->shownText(), "hi");
    EXPECT_EQ(field->getPlaceHolder(), "Other");

    field->setString("");
    EXPECT_EQ(field->shownColor(), Color4B(0, 200, 0, 100));
    EXPECT_EQ(field->shownText(), "Other");
    EXPECT_EQ(field->getCharCount(), 0);
}

// A window stand-in that records the keyboard state it is given.
class KeyboardView : public kiln::GLView
{
public:
    std::vector<bool> states;

    void end() override { release(); }
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool open) override { states.push_back(open); }
    void* getCocoaWindow() override { return nullptr; }
};

class GLTextFieldTTF : public kiln::testing::SpriteGLFixture
{
protected:
    // Largest red value in the window: text in grey tops out near 127.
    static int brightestRed()
    {
        std::vector<uint8_t> pixels(kWidth * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int brightest = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            brightest = std::max(brightest, static_cast<int>(pixels[i]));
        return brightest;
    }

    // Visit queues the label and render draws it, so the pixels are read last. A field that draws
    // nothing gives 0, as the window is cleared to black.
    int drawn(TextFieldTTF* field)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        field->visit(_renderer, Mat4::IDENTITY, 0);
        _renderer->render();
        return brightestRed();
    }

    TextFieldTTF* makeField()
    {
        // At this size the strokes of the letters cover whole pixels, so the brightest one has the
        // full text colour and not a blended edge.
        TextFieldTTF* field = TextFieldTTF::textFieldWithPlaceHolder("HHHH", "DejaVu Sans", 48);
        field->setPosition(kiln::Vec2(kWidth / 2.0f, kHeight / 2.0f));
        return field;
    }
};

TEST_F(GLTextFieldTTF, thePlaceHolderDrawsInGreyAndTypedTextInTheTextColour)
{
    TextFieldTTF* field = makeField();
    const int placeholder = drawn(field);
    EXPECT_NEAR(placeholder, 127, 3);

    field->setString("HHHH");
    EXPECT_NEAR(drawn(field), 255, 3);

    field->setTextColor(Color4B(0, 0, 255, 255));
    EXPECT_LE(drawn(field), 3);
}

TEST_F(GLTextFieldTTF, aDelegateThatDrawsTheFieldKeepsTheLabelFromDrawing)
{
    TextFieldTTF* field = makeField();
    field->setString("HHHH");
    RecordingDelegate delegate;
    delegate.takeVisit = true;
    field->setDelegate(&delegate);
    EXPECT_LE(drawn(field), 3);
    EXPECT_EQ(delegate.visits, 1);

    delegate.takeVisit = false;
    EXPECT_NEAR(drawn(field), 255, 3);
    EXPECT_EQ(delegate.visits, 2);
}

TEST_F(GLTextFieldTTF, theKeyboardOpensOnAttachAndClosesOnDetach)
{
    auto* view = new KeyboardView();
    Director::getInstance()->setOpenGLView(view);
    // The director holds its own reference, so the one from new is given up; view stays usable
    // until the director lets go of it in the last line.
    view->release();

    TextFieldTTF* field = makeField();
    RecordingDelegate delegate;
    field->setDelegate(&delegate);
    delegate.takeAttach = true;
    // A refused attach must not open the keyboard, so the list below has a single true, from the
    // second attempt.
    EXPECT_FALSE(field->attachWithIME());
    delegate.takeAttach = false;
    EXPECT_TRUE(field->attachWithIME());
    type("a\n");
    EXPECT_EQ(view->states, (std::vector<bool>{true, false}));

    Director::getInstance()->setOpenGLView(nullptr);
}

TEST_F(GLTextFieldTTF, aSecureFieldRendersAndLogsOnlyBullets)
{
    TextFieldTTF* field = makeField();
    field->setSecureTextEntry(true);
    ASSERT_TRUE(field->attachWithIME());

    ::testing::internal::CaptureStdout();
    type("hunter2");
    // Measured before the next byte is typed, while there are seven bullets to compare with the
    // labels below.
    const kiln::Size secure = field->getContentSize();
    // Not UTF-8 on its own: still shown, and described, as a bullet.
    type("\xFF");
    // Called for its work, not its result: laying the text out while output is captured brings any
    // message about it into the check.
    field->getContentSize();
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find("hunter2"), std::string::npos) << output;
    EXPECT_EQ(field->getString(), "hunter2\xFF");

    std::string bullets;
    for (int i = 0; i < 7; ++i)
        bullets += kBullet;
    Label* shown = Label::createWithSystemFont(bullets, "DejaVu Sans", 48);
    Label* plain = Label::createWithSystemFont("hunter2", "DejaVu Sans", 48);
    EXPECT_GT(secure.width, 0);
    EXPECT_EQ(secure.width, shown->getContentSize().width);
    EXPECT_EQ(secure.height, shown->getContentSize().height);
    // The width of the plain text must differ, otherwise the match with the bullets would not show
    // that the typed text stayed hidden.
    EXPECT_NE(secure.width, plain->getContentSize().width);
}

} // namespace
