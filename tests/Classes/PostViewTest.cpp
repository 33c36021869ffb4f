/*
 * Tests the dialog that posts a circuit, from its text helpers to the full exchange with a local
 * HTTP server. A post runs in a fixed order: the overlay goes on, the token is read at the next
 * frame, the thumbnail is uploaded as a JPEG, and the image id in the reply goes into a second
 * request with the form. The server's answer is chosen by the first part of the URL path, and it
 * records what it was sent, so tests compare both the dialog's state and the requests. Server and
 * settings are shared between tests, so the fixture clears and restores them around each one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <picojson.h>

#include "2d/Label.h"
#include "2d/Sprite.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/PoolManager.h"
#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "platform/CredentialStore.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "qorkit/KitStage.h"
#include "renderer/GLRendererFixture.h"
#include "renderer/Texture2D.h"
#include "support/TestHttpServer.h"

#include "LoadingLayer.h"
#include "PostView.h"
#include "TolvLoadSprite.h"
#include "other/AppSettings.h"

using kiln::Vec2;
using kiln::network::HttpClient;
using kiln::network::HttpRequest;
using kiln::network::HttpResponse;

namespace {

constexpr float kDesignWidth = 1024.0f;
constexpr float kDesignHeight = 768.0f;
// Names the thumbnail file under screen/ and is the id given to the list entry.
const char* const kCircuitId = "20261215184500";

TEST(PostViewText, encodeKeepsUnreservedCharactersAndEscapesEveryOtherByte)
{
    // Escaping works on bytes, not characters: a two-byte UTF-8 letter becomes two escapes. A
    // space becomes %20 and not a plus sign, and the percent sign is escaped too, so that decoding
    // gives the text back.
    const struct
    {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b&c=d", "a%20b%26c%3Dd"},
        {"100%+/?#", "100%25%2B%2F%3F%23"},
        {"line\nbreak", "line%0Abreak"},
        {"\xC3\xA9", "%C3%A9"},
        {"\xE3\x82\xB3\xE3\x83\xBC\xE3\x82\xB9", "%E3%82%B3%E3%83%BC%E3%82%B9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PostView::encode(c.text), c.encoded) << c.text;
}

TEST(PostViewText, replaceGoesOnAfterEachReplacement)
{
    // "aaa" with "a" replaced by "aa" must stop at six letters; searching the inserted text again
    // would never end. An empty search string, which would match everywhere, leaves the text as it
    // is.
    const struct
    {
        const char* text;
        const char* search;
        const char* replacement;
        const char* result;
    } cases[] = {
        {"a\nb\n\nc", "\n", " ", "a b  c"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"abcabc", "abc", "", ""},
        {"keep", "", "x", "keep"},
        {"none", "z", "y", "none"},
    };
    for (const auto& c : cases)
    {
        std::string text = c.text;
        PostView::replace(text, c.search, c.replacement);
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(PostViewText, integralImageIdsKeepAllTheirDigits)
{
    // The usual six significant digits would turn 1234567 into 1.23457e+06, and the second request
    // would then name the wrong image. The largest case is 2^53 - 1, and a real fraction is kept.
    const struct
    {
        double id;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {42.0, "42"},
        {999999.0, "999999"},
        {1234567.0, "1234567"},
        {9007199254740991.0, "9007199254740991"},
        {-3.0, "-3"},
        {2.5, "2.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PostView::formatImageId(c.id), c.text);
}

// The dialog in a 1024 x 768 design at content scale 2 over a stage whose
// node beneath counts the touches it gets, against the local posting server
// (tests/Classes/post_routes.py).
class GLPostView : public kiln::testing::GLRendererFixture
{
protected:
    static void SetUpTestSuite()
    {
        // One server process serves the whole suite, so its list of requests outlives a single
        // test and has to be cleared between tests.
        s_server = std::make_unique<kiln::testing::TestHttpServer>(
            std::vector<std::string>{std::string(KILN_TEST_SOURCE_DIR) + "/Classes/post_routes.py"});
        // Only remembered here; each SetUp asserts it and reports the server's own failure text.
        s_serverStarted = s_server->start();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        GLRendererFixture::SetUp();
        // The base SetUp can skip or fail, and a return inside it does not end this function, so
        // both outcomes are checked before the stage is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(s_serverStarted) << s_server->failure();
        stage.setUp(kDesignWidth, kDesignHeight, 2.0f);
        // Each test starts with a new client, so no request queued by an earlier one can answer
        // into it.
        HttpClient::destroyInstance();
        // Makes relative names such as "res/noimage640.png" and "fonts/arial.ttf" resolve from the
        // source tree.
        kiln::FileUtils::getInstance()->addSearchPath(std::string(KILN_TEST_SOURCE_DIR) + "/..");
        // The service address is a global that the tests overwrite; TearDown puts this value back.
        _savedAPIPath = g_sAPIPath;
        useMode("ok");
        // The token that the x-token header is compared with later.
        kiln::CredentialStore::getInstance()->setItem(PostView::kCredentialService, PostView::kTokenItem, "tok-1");

        auto* beneath = kiln::Node::create();
        stage.scene->addChild(beneath);
        auto* listener = kiln::EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [this](kiln::Touch*, kiln::Event*) {
            ++beneathTouches;
            return true;
        };
        beneath->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, beneath);

        entry = TolvLoadSprite::create("res/noimage640.png", kiln::Rect(0, 0, 320, 240));
        ASSERT_NE(entry, nullptr);
        // The entry never joins the scene, so the fixture holds it itself until TearDown releases
        // it.
        entry->retain();
        entry->circuitId = kCircuitId;
        // The line break is deliberate: the dialog has to show and send this name on one line.
        entry->nameLabel = kiln::Label::createWithTTF("Hairpin\nrun", "fonts/arial.ttf", 20);
        entry->addChild(entry->nameLabel);
        // Called for its side effect of emptying the server's list, so that a test counts only its
        // own requests. It steps frames and therefore needs the finished stage.
        receivedRequests();
    }

    void TearDown() override
    {
        // SetUp may have stopped before the stage was built, in which case there is nothing here
        // to undo.
        if (!IsSkipped() && stage.director)
        {
            HttpClient::destroyInstance();
            kiln::CredentialStore::getInstance()->removeItem(PostView::kCredentialService, PostView::kTokenItem);
            // Later tests rely on finding no thumbnail unless they write one.
            kiln::FileUtils::getInstance()->removeFile(thumbnailPath(".png"));
            g_sAPIPath = _savedAPIPath;
            KL_SAFE_RELEASE(entry);
            stage.tearDown();
        }
        GLRendererFixture::TearDown();
    }

    // The mode becomes the first path part, so "ok" leads to requests for /ok/set_image.asp. The
    // closing slash is needed because the service name follows it directly.
    static void useMode(const std::string& mode) { g_sAPIPath = s_server->url("/" + mode + "/"); }

    static std::string thumbnailPath(const char* extension)
    {
        return kiln::FileUtils::getInstance()->getWritablePath() + "screen/" + kCircuitId + extension;
    }

    // A 320 x 240 point thumbnail (640 x 480 pixels) in one colour.
    static void writeThumbnail()
    {
        const int width = 640;
        const int height = 480;
        // Four bytes per pixel, 1228800 in all. The cast makes the multiplication run in size_t.
        std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            pixels[i] = 200;
            pixels[i + 1] = 40;
            pixels[i + 2] = 10;
            pixels[i + 3] = 255;
        }
        kiln::Image image;
        ASSERT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8));
        // The folder has to exist before the picture can be saved into it.
        kiln::FileUtils::getInstance()->createDirectory(kiln::FileUtils::getInstance()->getWritablePath() + "screen");
        ASSERT_TRUE(image.saveToFile(thumbnailPath(".png"), false));
    }

    PostView* open()
    {
        // May give null, which is why callers assert the result. The scene keeps the view alive; a
        // test that looks at it after its removal has to retain it first.
        PostView* view = PostView::create(entry);
        if (view)
            stage.scene->addChild(view);
        return view;
    }

    // Steps frames, pausing briefly between them while the server answers,
    // until `done` holds or about five seconds have passed.
    bool stepUntil(const std::function<bool()>& done)
    {
        // The frame comes before the check, so a condition is never judged on the state from
        // before the call. 500 rounds with 10 ms pauses make up the five seconds.
        for (int step = 0; step < 500; ++step)
        {
            stage.frames(1);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void tap(kiln::Node* node)
    {
        const kiln::Size size = node->getContentSize();
        // Working from the node's own box to world space gives its centre whatever its anchor
        // point or parent.
        const Vec2 at = node->convertToWorldSpace(Vec2(size.width / 2, size.height / 2));
        stage.press(at);
        stage.lift(at);
    }

    // What the server was sent since the last call, oldest first.
    std::vector<picojson::object> receivedRequests()
    {
        auto* request = new HttpRequest();
        request->setRequestType(HttpRequest::Type::GET);
        // Asking also clears the list, so a second call returns only what came in between.
        request->setUrl(s_server->url("/_requests?clear=1"));
        bool done = false;
        picojson::value listed;
        // The callback runs while stepUntil steps frames, which fills `listed` before `done` ends
        // the wait.
        request->setResponseCallback([&](HttpClient*, HttpResponse* response) {
            const std::vector<char>& body = *response->getResponseData();
            picojson::parse(listed, std::string(body.begin(), body.end()));
            done = true;
        });
        HttpClient::getInstance()->send(request);
        // Gives up the reference from new; the client keeps the request for as long as it needs
        // it.
        request->release();
        EXPECT_TRUE(stepUntil([&] { return done; }));
        std::vector<picojson::object> requests;
        // A reply that is no JSON array gives an empty list instead of an exception.
        if (listed.is<picojson::array>())
        {
            for (const picojson::value& item : listed.get<picojson::array>())
                requests.push_back(item.get<picojson::object>());
        }
        return requests;
    }

    static std::string member(const picojson::object& request, const char* name)
    {
        // Gives "" for a member that is missing or no string, so an expected "" does not prove
        // that the member was there.
        const auto found = request.find(name);
        return found != request.end() && found->second.is<std::string>() ? found->second.get<std::string>() : "";
    }

    // The header's value, or "<none>" when the request had no such header.
    static std::string header(const picojson::object& request, const std::string& name)
    {
        // Headers arrive as a list of name and value pairs. Names are lowered before the
        // comparison because HTTP ignores their case, so callers pass lower-case names; the first
        // match counts.
        for (const picojson::value& line : request.at("headers").get<picojson::array>())
        {
            const picojson::array& pair = line.get<picojson::array>();
            std::string key = pair[0].get<std::string>();
            for (char& c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (key == name)
                return pair[1].get<std::string>();
        }
        return "<none>";
    }

    // Steps through a failure: the form shakes, comes to rest at home, and
    // the overlay goes off; the dialog stays.
    void expectShakeAndOverlayOff(PostView* view, const std::string& what)
    {
        // The shake is over by the time the form is at rest, so its widest vertical offset is
        // collected on every frame along the way.
        float furthest = 0.0f;
        const bool off = stepUntil([&] {
            furthest = std::max(furthest, std::fabs(view->getFormLayer()->getPositionY()));
            // Sampled before this test ends the wait, so the last frame counts too.
            return !view->getLoadingLayer()->isOn();
        });
        EXPECT_TRUE(off) << what;
        EXPECT_GT(furthest, 0.5f) << what;
        // The overlay is off at once but still fades, and the form may still be settling, so both
        // get some frames before the exact checks.
        stage.frames(15);
        EXPECT_TRUE(view->getFormLayer()->getPosition().equals(Vec2::ZERO)) << what;
        EXPECT_FLOAT_EQ(view->getFormLayer()->getRotation(), 0.0f) << what;
        EXPECT_EQ(view->getLoadingLayer()->getBackdrop()->getOpacity(), 0) << what;
        // A failure must leave the dialog open and in place, so that the user can try again.
        EXPECT_EQ(view->getParent(), stage.scene) << what;
        EXPECT_TRUE(view->getPosition().equals(Vec2::ZERO)) << what;
    }

    static std::unique_ptr<kiln::testing::TestHttpServer> s_server;
    static bool s_serverStarted;

    qorkit_testing::KitStage stage;
    TolvLoadSprite* entry = nullptr;
    int beneathTouches = 0;

private:
    std::string _savedAPIPath;
};

// Static members of the class need one definition outside it.
std::unique_ptr<kiln::testing::TestHttpServer> GLPostView::s_server;
bool GLPostView::s_serverStarted = false;

void expectAt(kiln::Node* node, float x, float y)
{
    // Ends only this helper, but that is enough to keep a null node from being read below.
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->getPositionX(), x);
    EXPECT_FLOAT_EQ(node->getPositionY(), y);
}

} // namespace

TEST_F(GLPostView, laysOutTheDialogWithTheNameOnOneLine)
{
    // Has to come before open(), since the dialog picks its picture when it is created.
    writeThumbnail();
    PostView* view = open();
    ASSERT_NE(view, nullptr);

    ASSERT_NE(view->getNameBox(), nullptr);
    EXPECT_EQ(view->getNameBox()->getText(), "Hairpin run");
    EXPECT_EQ(view->getNameBox()->getMaxLength(), 30);
    EXPECT_STREQ(view->getNameBox()->getPlaceHolder(), "Circuit name");
    // The dialog listens to the name box to refill it when it is left empty. The description may
    // stay empty and has no delegate.
    EXPECT_EQ(view->getNameBox()->getDelegate(), view);
    expectAt(view->getNameBox(), 512, 325);
    EXPECT_TRUE(view->getNameBox()->getContentSize().equals(kiln::Size(400, 44.5f)));
    ASSERT_NE(view->getDescriptionBox(), nullptr);
    EXPECT_EQ(view->getDescriptionBox()->getText(), "");
    EXPECT_EQ(view->getDescriptionBox()->getMaxLength(), 1000);
    EXPECT_STREQ(view->getDescriptionBox()->getPlaceHolder(), "Description");
    EXPECT_EQ(view->getDescriptionBox()->getDelegate(), nullptr);
    expectAt(view->getDescriptionBox(), 512, 210);

    // What shakes is in the form layer; the buttons and the overlay are not.
    kiln::Layer* form = view->getFormLayer();
    EXPECT_EQ(view->getNameBox()->getParent(), form);
    EXPECT_EQ(view->getDescriptionBox()->getParent(), form);
    ASSERT_NE(view->getThumbnail(), nullptr);
    EXPECT_EQ(view->getThumbnail()->getParent(), form);
    expectAt(view->getThumbnail(), 512, 500);
    EXPECT_TRUE(view->getThumbnail()->getContentSize().equals(kiln::Size(320, 240)));
    ASSERT_EQ(view->getThumbnail()->getChildrenCount(), 1u);
    // Half of 320 x 240, so the child sits in the middle of the thumbnail.
    expectAt(view->getThumbnail()->getChildren().at(0), 160, 120);
    EXPECT_NE(view->getThumbnail()->getTexture()->getPath().find(std::string("screen/") + kCircuitId + ".png"),
              std::string::npos);

    ASSERT_NE(view->getPostButton(), nullptr);
    EXPECT_EQ(view->getPostButton()->getParent(), view);
    expectAt(view->getPostButton(), 512, 55);
    ASSERT_NE(view->getCloseButton(), nullptr);
    // Half of 99 points in from both edges.
    expectAt(view->getCloseButton(), kDesignWidth - 49.5f, kDesignHeight - 49.5f);

    // Drawing order: backdrop, header, title, two lines, form, post button,
    // overlay, close button.
    const auto& children = view->getChildren();
    // The order decides who gets a touch first. The overlay lies above the post button and blocks
    // a second post, while the close button comes after the overlay and stays usable.
    ASSERT_EQ(children.size(), 9u);
    auto* backdrop = dynamic_cast<kiln::LayerColor*>(children.at(0));
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(backdrop->getColor(), kiln::Color3B(34, 34, 34));
    EXPECT_EQ(backdrop->getOpacity(), 255);
    EXPECT_FLOAT_EQ(children.at(1)->getPositionY(), kDesignHeight - children.at(1)->getContentSize().height / 2);
    auto* title = dynamic_cast<kiln::Label*>(children.at(2));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getString(), "Post to Vitrel");
    expectAt(title, 512, kDesignHeight - 55);
    expectAt(children.at(3), 512, 640);
    expectAt(children.at(4), 512, 110);
    EXPECT_EQ(children.at(5), form);
    EXPECT_EQ(children.at(6), view->getPostButton());
    EXPECT_EQ(children.at(7), view->getLoadingLayer());
    EXPECT_EQ(children.at(8), view->getCloseButton());

    auto* required = dynamic_cast<kiln::Label*>(form->getChildren().at(0));
    ASSERT_NE(required, nullptr);
    EXPECT_EQ(required->getString(), "\xEF\xBC\x8ARequired");
    EXPECT_EQ(required->getColor(), kiln::Color3B(190, 2, 22));
    EXPECT_TRUE(required->getAnchorPoint().equals(Vec2(1, 0)));
    // 712 is 512 plus half of the name box's width of 400. With the anchor at its lower right
    // corner the label ends there, however wide its text is.
    expectAt(required, 712, 350);

    // Modal: a tap on the bare backdrop reaches nothing beneath.
    stage.press(Vec2(100, 400));
    // Left of the boxes and the thumbnail, so only the backdrop itself can stop this tap.
    stage.lift(Vec2(100, 400));
    EXPECT_EQ(beneathTouches, 0);
}

TEST_F(GLPostView, showsThePlaceholderForAMissingOrUnreadableThumbnail)
{
    // The case without a file has to run first, because the second one writes a file that stays.
    // The cast gives both list entries the same type, which the loop needs to deduce the list.
    for (const char* content : {static_cast<const char*>(nullptr), "not a picture"})
    {
        if (content)
        {
            kiln::FileUtils::getInstance()->createDirectory(kiln::FileUtils::getInstance()->getWritablePath() +
                                                            "screen");
            kiln::FileUtils::getInstance()->writeStringToFile(content, thumbnailPath(".png"));
        }
        PostView* view = open();
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->getThumbnail(), nullptr);
        EXPECT_NE(view->getThumbnail()->getTexture()->getPath().find("res/noimage640.png"), std::string::npos);
        // Clears the scene for the next round, which opens a dialog of its own.
        view->removeFromParent();
    }
}

TEST_F(GLPostView, anEmptiedNameBoxGetsTheCircuitNameBack)
{
    PostView* view = open();
    ASSERT_NE(view, nullptr);
    view->getNameBox()->setText("");
    // Called by hand, standing in for the edit box reporting the end of input.
    view->editBoxReturn(view->getNameBox());
    // The name on one line comes back, not the label's text with its line break.
    EXPECT_EQ(view->getNameBox()->getText(), "Hairpin run");

    view->getNameBox()->setText("Renamed");
    view->editBoxReturn(view->getNameBox());
    EXPECT_EQ(view->getNameBox()->getText(), "Renamed");

    // The same callback given another box must not fill in the circuit name there.
    view->editBoxReturn(view->getDescriptionBox());
    EXPECT_EQ(view->getDescriptionBox()->getText(), "");
}

TEST_F(GLPostView, uploadsTheJpegWithTheTokenThenPostsTheEncodedFormAndSlidesAway)
{
    writeThumbnail();
    PostView* view = open();
    ASSERT_NE(view, nullptr);
    // Holds characters that would break a form body if sent as they are, an ampersand and an
    // equals sign, and a letter of two bytes.
    view->getNameBox()->setText("R&D = fun \xC3\xA9");
    view->getDescriptionBox()->setText("two\nlines");
    // A successful post removes the dialog from the scene, and its final position is read after
    // that.
    view->retain();

    tap(view->getPostButton());
    EXPECT_TRUE(view->getLoadingLayer()->isOn());
    // The token comes from the credential store at the next frame.
    EXPECT_EQ(view->getToken(), "");
    stage.frames(1);
    EXPECT_EQ(view->getToken(), "tok-1");
    // The JPEG only lives while the upload is built.
    EXPECT_FALSE(kiln::FileUtils::getInstance()->isFileExist(thumbnailPath(".jpg")));

    // The first upward move shows that both replies were accepted. The overlay stays on during the
    // slide, so nothing can be posted twice.
    ASSERT_TRUE(stepUntil([&] { return view->getPositionY() > 0.0f; }));
    EXPECT_TRUE(view->getLoadingLayer()->isOn());
    EXPECT_TRUE(stepUntil([&] { return view->getParent() == nullptr; }));
    // Exactly one screen height up, just out of sight.
    expectAt(view, 0, kDesignHeight);
    view->release();

    const std::vector<picojson::object> requests = receivedRequests();
    ASSERT_EQ(requests.size(), 2u);
    const picojson::object& image = requests[0];
    EXPECT_EQ(member(image, "method"), "POST");
    EXPECT_EQ(member(image, "path"), "/ok/set_image.asp");
    EXPECT_EQ(header(image, "content-type"), "image/jpg");
    EXPECT_EQ(header(image, "x-token"), "tok-1");
    // The server lists the body's bytes as latin-1 code points.
    const std::string listed = member(image, "body");
    std::string bytes;
    // As UTF-8, code points from 0x80 to 0xFF take two bytes, which are joined into one again
    // here. For example C3 BF gives (3 << 6) | 3F = FF. Bytes below 0x80 stand for themselves.
    for (size_t i = 0; i < listed.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(listed[i]);
        // The second condition keeps the step to the following byte from running past the end of
        // the text.
        if (c < 0x80 || i + 1 == listed.size())
            bytes += static_cast<char>(c);
        else
            bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(listed[++i]) & 0x3F));
    }
    ASSERT_GT(bytes.size(), 3u);
    // The bytes every JPEG starts with; what was saved as a PNG has been converted.
    EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
    kiln::Image decoded;
    ASSERT_TRUE(decoded.initWithImageData(reinterpret_cast<const unsigned char*>(bytes.data()),
                                          static_cast<ssize_t>(bytes.size())));
    // The full pixel size is sent, not the 320 x 240 points the dialog shows.
    EXPECT_EQ(decoded.getWidth(), 640);
    EXPECT_EQ(decoded.getHeight(), 480);

    const picojson::object& circuit = requests[1];
    EXPECT_EQ(member(circuit, "method"), "POST");
    EXPECT_EQ(member(circuit, "path"), "/ok/set_circuit.asp");
    EXPECT_EQ(header(circuit, "x-token"), "tok-1");
    // The image id comes from the reply to the first request and arrives with all seven digits.
    EXPECT_EQ(member(circuit, "body"),
              "circuitid=0&name=R%26D%20%3D%20fun%20%C3%A9&text=two%0Alines&imageids=1234567");
}

TEST_F(GLPostView, anEmptyTokenGoesAsAnEmptyTokenHeader)
{
    kiln::CredentialStore::getInstance()->removeItem(PostView::kCredentialService, PostView::kTokenItem);
    // Answers like "ok" but with the image id 42, which is seen again in the form below.
    useMode("small-id");
    writeThumbnail();
    PostView* view = open();
    ASSERT_NE(view, nullptr);
    view->retain();
    tap(view->getPostButton());
    EXPECT_TRUE(stepUntil([&] { return view->getParent() == nullptr; }));
    view->release();

    const std::vector<picojson::object> requests = receivedRequests();
    ASSERT_EQ(requests.size(), 2u);
    for (const picojson::object& request : requests)
        EXPECT_EQ(header(request, "x-token"), "") << member(request, "path");
    EXPECT_EQ(member(requests[1], "body"), "circuitid=0&name=Hairpin%20run&text=&imageids=42");
}

TEST_F(GLPostView, everyFailedRequestShakesTheFormAndTurnsTheOverlayOff)
{
    writeThumbnail();
    // The number is how many requests the server should have seen: one when the upload already
    // fails, since the form must then not follow, and two when the form is what fails.
    const struct
    {
        const char* mode;
        size_t requests;
    } cases[] = {
        {"image-status", 1},        {"image-empty", 1},     {"image-not-json", 1},
        {"image-array", 1},         {"image-no-result", 1}, {"image-result-number", 1},
        {"image-refused", 1},       {"image-no-id", 1},     {"image-id-string", 1},
        {"circuit-status", 2},      {"circuit-refused", 2}, {"circuit-not-json", 2},
        {"no-such-service", 1},
    };
    for (const auto& c : cases)
    {
        useMode(c.mode);
        PostView* view = open();
        ASSERT_NE(view, nullptr);
        tap(view->getPostButton());
        EXPECT_TRUE(view->getLoadingLayer()->isOn()) << c.mode;
        expectShakeAndOverlayOff(view, c.mode);
        // Also empties the server's list, so the next mode starts counting from zero.
        EXPECT_EQ(receivedRequests().size(), c.requests) << c.mode;
        view->removeFromParent();
    }

    // Nothing answers on this port: the transfer itself fails.
    g_sAPIPath = "http://127.0.0.1:1/";
    PostView* view = open();
    ASSERT_NE(view, nullptr);
    tap(view->getPostButton());
    expectShakeAndOverlayOff(view, "unreachable service");
}

TEST_F(GLPostView, aCircuitWithoutAThumbnailFailsAtOnceAndSendsNothing)
{
    PostView* view = open();
    ASSERT_NE(view, nullptr);
    tap(view->getPostButton());
    // Even a failure known without any request first shows the overlay, then goes the same way as
    // a refused one.
    EXPECT_TRUE(view->getLoadingLayer()->isOn());
    expectShakeAndOverlayOff(view, "no thumbnail");
    EXPECT_TRUE(receivedRequests().empty());

    // A list entry whose id is not a circuit id names no file at all.
    view->removeFromParent();
    entry->circuitId = "../../escape";
    // The valid thumbnail exists, so a failure here can only come from the id and not from a
    // missing picture.
    writeThumbnail();
    view = open();
    ASSERT_NE(view, nullptr);
    tap(view->getPostButton());
    expectShakeAndOverlayOff(view, "bad id");
    EXPECT_TRUE(receivedRequests().empty());
}

TEST_F(GLPostView, closingWhileTheUploadRunsLetsTheLateReplyReachNothing)
{
    // In this mode the server holds back its reply until release() is called below.
    useMode("slow");
    writeThumbnail();
    PostView* view = open();
    ASSERT_NE(view, nullptr);
    // Lets the test follow the reference count after the scene has dropped the dialog.
    view->retain();
    // Held now by the scene and this test alone.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    // A known starting count is needed, because the wait further down takes a count of one to mean
    // that the request has let go.
    ASSERT_EQ(view->getReferenceCount(), 2u);
    tap(view->getPostButton());
    ASSERT_TRUE(view->getLoadingLayer()->isOn());
    // The upload goes once the token has been read.
    stage.frames(1);

    // The close button stays usable above the overlay.
    tap(view->getCloseButton());
    // The dialog leaves the scene while the server still holds the reply.
    stage.frames(1);
    EXPECT_EQ(view->getParent(), nullptr);

    // The pending request holds the dialog until its reply was handled; the
    // reply then changes nothing and sends nothing more.
    s_server->release();
    // Down to the test's own reference, so the reply has been handled and the request no longer
    // holds the dialog.
    EXPECT_TRUE(stepUntil([&] { return view->getReferenceCount() == 1; }));
    // Extra frames give a slide or a second request, if the late reply had started one, time to
    // show.
    stage.frames(30);
    EXPECT_TRUE(view->getPosition().equals(Vec2::ZERO));
    EXPECT_EQ(view->getNumberOfRunningActions(), 0u);
    view->release();
    const std::vector<picojson::object> requests = receivedRequests();
    // Only the upload: after closing, its reply must not lead to the form being posted.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(member(requests[0], "path"), "/slow/set_image.asp");
}

TEST_F(GLPostView, aPressReleasedOutsideTheButtonOnlyRestoresItsTint)
{
    writeThumbnail();
    PostView* view = open();
    ASSERT_NE(view, nullptr);
    kiln::Sprite* post = view->getPostButton();
    // The button is a direct child of the dialog, which sits at the origin, so its position serves
    // as a touch point.
    const Vec2 at = post->getPosition();
    stage.press(at);
    EXPECT_EQ(post->getColor(), kiln::Color3B::GRAY);
    stage.move(at + Vec2(0, 200));
    EXPECT_EQ(post->getColor(), kiln::Color3B::WHITE);
    // Coming back inside darkens the button again, so the tint follows the finger and not just the
    // first press.
    stage.move(at);
    EXPECT_EQ(post->getColor(), kiln::Color3B::GRAY);
    stage.move(at + Vec2(0, 200));
    stage.lift(at + Vec2(0, 200));
    EXPECT_EQ(post->getColor(), kiln::Color3B::WHITE);
    EXPECT_FALSE(view->getLoadingLayer()->isOn());
    // A post sends nothing before the token is read at the next frame, so asking the server at
    // once would prove nothing.
    stage.frames(5);
    EXPECT_TRUE(receivedRequests().empty());
    EXPECT_EQ(beneathTouches, 0);
}
