/*
 * Runs the posting dialog inside a live app against a local HTTP server and checks what the user
 * sees and which requests go out. One server serves the whole suite, while the app starts and
 * stops around every test. The first segment of the API path picks how the server behaves, so a
 * test sets its mode before clicking post. A click then turns the loading overlay on. Success
 * shows as the dialog leaving the scene, refusal as the overlay going off with the dialog still
 * there. Reading the request log also clears it, so an expectation covers only what came since the
 * previous read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <picojson.h>

#include "2d/Label.h"
#include "base/Macros.h"
#include "2d/Sprite.h"
#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "platform/CredentialStore.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/Texture2D.h"
#include "support/TestHttpServer.h"
#include "support/TolvarunSceneProbe.h"

#include "LoadingLayer.h"
#include "PostView.h"
#include "TolvLoadSprite.h"
#include "TolvarunScene.h"
#include "HelpView.h"
#include "app/AppTestFixture.h"
#include "app/LateCredentialStore.h"
#include "other/AppSettings.h"

using kiln::Vec2;
using P = TolvarunSceneProbe;
using tolvarun::testing::AppHarness;

namespace {

// Clicks and pixel reads are given in these design units; the middle is (512, 384).
constexpr float kDesignWidth = 1024.0f;
constexpr float kDesignHeight = 768.0f;
// Has to equal the id in the saved list below, since it also names the thumbnail file under
// screen/.
const char* const kCircuitId = "20260101120001";

// One saved circuit, not open: the app starts on the list.
const char* const kOneCircuit = "<key>open</key><true/><key>Help</key><integer>1</integer>"
                                "<key>savelist</key><string>[{\"id\":\"20260101120001\",\"name\":\"Oval\"}]</string>";

// The designer on its saved-circuit list, the posting service on the local
// server (tests/Classes/post_routes.py) and a token stored by a login.
class GLPostViewApp : public tolvarun::testing::AppTestFixture
{
protected:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<kiln::testing::TestHttpServer>(
            std::vector<std::string>{std::string(KILN_TEST_SOURCE_DIR) + "/Classes/post_routes.py"});
        // The result is kept so that every test's SetUp can fail with the server's own message.
        s_serverStarted = s_server->start();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_serverStarted) << s_server->failure();
        // Goes before start() so that the path is already in place when the app comes up.
        useMode("ok");
        AppHarness::Options options;
        options.preferences = kOneCircuit;
        start(options);
        if (!started())
            return;
        scene = app().scene();
        ASSERT_NE(scene, nullptr);
        kiln::CredentialStore::getInstance()->setItem(PostView::kCredentialService, PostView::kTokenItem, "app-token");
        app().advance(0.1f);
        // Throws away whatever was requested during startup, so a test's first read lists only its
        // own requests.
        receivedRequests();
    }

    void TearDown() override
    {
        // The app goes first, while the entry and the credential store its dialogs may use still
        // exist.
        stop();
        KL_SAFE_RELEASE_NULL(entry);
        if (late)
        {
            // The installed store owns this object, so the pointer is dropped, not deleted. A
            // fresh memory store then takes its place, and the removal below acts on that one.
            late = nullptr;
            kiln::CredentialStore::setInstance(std::make_unique<kiln::MemoryCredentialStore>());
        }
        kiln::CredentialStore::getInstance()->removeItem(PostView::kCredentialService, PostView::kTokenItem);
        unsetenv(AppSettings::kAPIPathVariable);
    }

    static void useMode(const std::string& mode)
    {
        // Sets both the environment variable, which a starting app can pick up, and the global,
        // which redirects an app already running. With "slow" the image request arrives as
        // /slow/set_image.asp.
        setenv(AppSettings::kAPIPathVariable, s_server->url("/" + mode + "/").c_str(), 1);
        g_sAPIPath = s_server->url("/" + mode + "/");
    }

    // A thumbnail of one colour where the circuit's thumbnail belongs.
    static void writeThumbnail()
    {
        const int width = 640;
        const int height = 480;
        // 640 * 480 * 4 = 1228800 bytes. The fill of 255 leaves every fourth byte, the alpha,
        // opaque, because the loop writes only the three colour bytes.
        std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4, 255);
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            pixels[i] = 30;
            pixels[i + 1] = 160;
            pixels[i + 2] = 60;
        }
        kiln::Image image;
        // An ASSERT here ends only this helper; the calling test is marked failed but goes on
        // running.
        ASSERT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8));
        auto* files = kiln::FileUtils::getInstance();
        ASSERT_TRUE(image.saveToFile(files->getWritablePath() + "screen/" + kCircuitId + ".png", false));
    }

    PostView* dialog()
    {
        // Finds the first PostView directly under the scene. Null means that no dialog is open,
        // which the tests take as the sign of a finished post or a close.
        for (kiln::Node* child : scene->getChildren())
        {
            if (auto* view = dynamic_cast<PostView*>(child))
                return view;
        }
        return nullptr;
    }

    // The dialog for the circuit, opened on top of the designer as its
    // list entry's post button opens it.
    PostView* openDialog()
    {
        if (!entry)
        {
            entry = TolvLoadSprite::create("res/noimage640.png", kiln::Rect(0, 0, 320, 240));
            if (!entry)
                return nullptr;
            // The entry is never added to the scene, so this reference is what keeps it alive
            // between frames. It is reused by later calls in the same test and released in
            // TearDown.
            entry->retain();
            entry->circuitId = kCircuitId;
            entry->nameLabel = kiln::Label::createWithTTF("Oval", "fonts/arial.ttf", 20);
            entry->addChild(entry->nameLabel);
        }
        PostView* view = PostView::create(entry);
        if (view)
            scene->addChild(view);
        app().step();
        return view;
    }

    // Moves the menu out of the way, as closing its sheet leaves it on the
    // list, picks the list's entry up with a pull and clicks its post button.
    PostView* openFromList()
    {
        kiln::Sprite* sheet = P::tabBase(*scene);
        if (!sheet)
            return nullptr;
        // A running slide would go on moving the sheet after it is positioned here.
        sheet->stopAllActions();
        // Half the sheet's height above the top edge at 768, so a sheet anchored at its centre
        // just clears the screen.
        sheet->setPositionY(kDesignHeight + sheet->getContentSize().height / 2);
        const Vec2 middle(kDesignWidth / 2, kDesignHeight / 2);
        app().press(middle);
        // Ten moves of 10 units with a frame after each, taking the pointer from y = 384 to y =
        // 484, so that it arrives as a drag and not as a jump.
        for (float done = 10; done <= 100; done += 10)
        {
            app().moveTo(middle + Vec2(0, done));
            app().step();
        }
        app().release(middle + Vec2(0, 100));
        app().advance(0.7f);
        // A fixed point, (612, 170), where the picked-up entry shows its post button; it must
        // follow any change to that layout.
        app().click(Vec2(kDesignWidth / 2 + 100, 170));
        app().step();
        return dialog();
    }

    static Vec2 centreOf(kiln::Node* node)
    {
        // The middle is taken in the node's own space and then converted, so parents that are
        // moved or scaled are accounted for.
        const kiln::Size size = node->getContentSize();
        return node->convertToWorldSpace(Vec2(size.width / 2, size.height / 2));
    }

    // Frames, with short pauses while the server answers, until `done`
    // holds or about five seconds have passed.
    bool stepUntil(const std::function<bool()>& done)
    {
        // The sleeps alone add up to at least three seconds; the frames make up the rest. The
        // condition is tested after a frame, so at least one frame runs even if it already holds.
        for (int step = 0; step < 300; ++step)
        {
            app().step();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The paths the server was asked for since the last call.
    std::vector<std::string> receivedRequests()
    {
        // Asks through the app's own HTTP client, so the wait below also runs app frames, and a
        // pending reply or animation moves on meanwhile.
        auto* request = new kiln::network::HttpRequest();
        request->setRequestType(kiln::network::HttpRequest::Type::GET);
        request->setUrl(s_server->url("/_requests?clear=1"));
        bool done = false;
        std::vector<std::string> paths;
        request->setResponseCallback([&](kiln::network::HttpClient*, kiln::network::HttpResponse* response) {
            const std::vector<char>& body = *response->getResponseData();
            picojson::value listed;
            picojson::parse(listed, std::string(body.begin(), body.end()));
            // A body that is not a JSON array adds no paths.
            if (listed.is<picojson::array>())
            {
                for (const picojson::value& item : listed.get<picojson::array>())
                    paths.push_back(item.get("path").to_str());
            }
            done = true;
        });
        kiln::network::HttpClient::getInstance()->send(request);
        // Gives up the reference from new; while the request is under way the client has to hold
        // its own.
        request->release();
        EXPECT_TRUE(stepUntil([&] { return done; }));
        return paths;
    }

    static std::unique_ptr<kiln::testing::TestHttpServer> s_server;
    static bool s_serverStarted;
    TolvarunScene* scene = nullptr;
    // Retained by openDialog(), unlike the scene, which is only borrowed from the app.
    TolvLoadSprite* entry = nullptr;
    tolvarun::testing::LateCredentialStore* late = nullptr;
};

std::unique_ptr<kiln::testing::TestHttpServer> GLPostViewApp::s_server;
bool GLPostViewApp::s_serverStarted = false;

} // namespace

TEST_F(GLPostViewApp, theDialogCoversTheDesignerAndKeepsItsTouches)
{
    writeThumbnail();
    PostView* view = openDialog();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getNameBox()->getText(), "Oval");
    app().advance(0.3f);

    // The dialog's grey and the circuit's thumbnail.
    unsigned char rgba[4] = {};
    app().readPixel(Vec2(100, 400), rgba);
    EXPECT_NEAR(rgba[0], 34, 3);
    EXPECT_NEAR(rgba[1], 34, 3);
    EXPECT_NEAR(rgba[2], 34, 3);
    // This point, (412, 500), has to lie on the thumbnail; the expected values are the ones
    // writeThumbnail() stored.
    app().readPixel(Vec2(kDesignWidth / 2 - 100, 500), rgba);
    EXPECT_NEAR(rgba[0], 30, 6);
    EXPECT_NEAR(rgba[1], 160, 6);
    EXPECT_NEAR(rgba[2], 60, 6);

    // Modal: a click on the menu's help button beneath opens no help.
    kiln::Sprite* help = P::helpButton(*scene);
    ASSERT_NE(help, nullptr);
    app().click(centreOf(help));
    app().advance(0.3f);
    for (kiln::Node* child : scene->getChildren())
        EXPECT_EQ(dynamic_cast<HelpView*>(child), nullptr);
    EXPECT_EQ(dialog(), view);
}

TEST_F(GLPostViewApp, theListsPostButtonOpensTheDialogForItsEntry)
{
    writeThumbnail();
    ASSERT_TRUE(P::listOpen(*scene));
    PostView* view = openFromList();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getNameBox()->getText(), "Oval");
    // The texture's path shows that the circuit's own picture was loaded and not a placeholder.
    EXPECT_NE(view->getThumbnail()->getTexture()->getPath().find(std::string(kCircuitId) + ".png"),
              std::string::npos);
    EXPECT_EQ(P::postButton(*scene), nullptr);

    // The entry beneath cannot be opened through the dialog.
    app().click(Vec2(kDesignWidth / 2, kDesignHeight / 2));
    app().advance(0.3f);
    EXPECT_TRUE(P::listOpen(*scene));

    app().click(centreOf(view->getPostButton()));
    // Asks the scene and not the view, whose pointer may no longer be used once the dialog is
    // gone.
    ASSERT_TRUE(stepUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(receivedRequests(), (std::vector<std::string>{"/ok/set_image.asp", "/ok/set_circuit.asp"}));
    EXPECT_TRUE(P::listOpen(*scene));
}

TEST_F(GLPostViewApp, aClickOnPostSendsBothRequestsAndTheDialogSlidesAway)
{
    writeThumbnail();
    PostView* view = openDialog();
    ASSERT_NE(view, nullptr);
    app().click(centreOf(view->getPostButton()));
    // Checked with no wait in between: the overlay must be up as soon as the click is handled.
    EXPECT_TRUE(view->getLoadingLayer()->isOn());
    ASSERT_TRUE(stepUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(receivedRequests(), (std::vector<std::string>{"/ok/set_image.asp", "/ok/set_circuit.asp"}));
}

TEST_F(GLPostViewApp, aRefusedPostShakesAndLeavesTheDialogOpen)
{
    useMode("image-refused");
    writeThumbnail();
    PostView* view = openDialog();
    ASSERT_NE(view, nullptr);
    app().click(centreOf(view->getPostButton()));
    ASSERT_TRUE(stepUntil([&] { return !view->getLoadingLayer()->isOn(); }));
    // Leaves time for the shake to end, so that the form can be checked to be back at exactly
    // zero.
    app().advance(0.2f);
    EXPECT_EQ(dialog(), view);
    EXPECT_TRUE(view->getFormLayer()->getPosition().equals(Vec2::ZERO));
    // A refused image ends the post: the circuit request is never sent.
    EXPECT_EQ(receivedRequests(), (std::vector<std::string>{"/image-refused/set_image.asp"}));
}

// A reply holding a number beyond the double range is no reply to trust,
// not the end of the app.
TEST_F(GLPostViewApp, aReplyWithANumberOutOfRangeIsARefusal)
{
    struct Case
    {
        const char* mode;
        std::vector<std::string> requests;
    };
    // A bad reply to the image stops after one request; a bad reply to the circuit comes after the
    // image was accepted, hence two.
    const Case cases[] = {
        {"image-huge-id", {"/image-huge-id/set_image.asp"}},
        {"circuit-huge-number", {"/circuit-huge-number/set_image.asp", "/circuit-huge-number/set_circuit.asp"}},
    };
    writeThumbnail();
    for (const Case& c : cases)
    {
        useMode(c.mode);
        PostView* view = openDialog();
        ASSERT_NE(view, nullptr);
        app().click(centreOf(view->getPostButton()));
        ASSERT_TRUE(stepUntil([&] { return !view->getLoadingLayer()->isOn(); })) << c.mode;
        app().advance(0.2f);
        EXPECT_EQ(dialog(), view) << c.mode;
        EXPECT_EQ(receivedRequests(), c.requests) << c.mode;
        // Without this, dialog() would find the old view first in the next round.
        view->removeFromParent();
    }
}

// A reply larger than the app takes is a failed request with a log line;
// one that is not JSON is reported quoting only its first characters.
TEST_F(GLPostViewApp, anOversizedOrUnreadableReplyIsARefusalLoggedInBrief)
{
    struct Case
    {
        const char* mode;
        std::vector<std::string> requests;
        const char* logged;
    };
    const Case cases[] = {
        {"image-oversized", {"/image-oversized/set_image.asp"}, "larger than 1048576 bytes"},
        {"circuit-oversized",
         {"/circuit-oversized/set_image.asp", "/circuit-oversized/set_circuit.asp"},
         "larger than 1048576 bytes"},
        {"image-long-not-json", {"/image-long-not-json/set_image.asp"}, "syntax error at line 1 near: <html>xxx"},
    };
    writeThumbnail();
    for (const Case& c : cases)
    {
        useMode(c.mode);
        PostView* view = openDialog();
        ASSERT_NE(view, nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        app().click(centreOf(view->getPostButton()));
        const bool off = stepUntil([&] { return !view->getLoadingLayer()->isOn(); });
        // Both captures are ended before any ASSERT can leave the test, so output is never left
        // redirected.
        const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        ASSERT_TRUE(off) << c.mode;
        app().advance(0.2f);
        EXPECT_EQ(dialog(), view) << c.mode;
        EXPECT_EQ(receivedRequests(), c.requests) << c.mode;
        EXPECT_NE(printed.find(c.logged), std::string::npos) << c.mode << ": " << printed.substr(0, 2000);
        // Bounds the whole output, so a long reply copied into the log would fail here.
        EXPECT_LT(printed.size(), 2000u) << c.mode;
        view->removeFromParent();
    }
}

TEST_F(GLPostViewApp, closingDuringTheUploadAndQuittingWhileItRunsAreSafe)
{
    useMode("slow");
    writeThumbnail();
    PostView* view = openDialog();
    ASSERT_NE(view, nullptr);
    app().click(centreOf(view->getPostButton()));
    ASSERT_TRUE(view->getLoadingLayer()->isOn());
    app().click(centreOf(view->getCloseButton()));
    app().step();
    EXPECT_EQ(dialog(), nullptr);
    // The late reply comes and goes without a second request.
    s_server->release();
    // The frames run while this waits give the late reply its chance to trigger a circuit request;
    // the list shows that it did not.
    EXPECT_EQ(receivedRequests(), (std::vector<std::string>{"/slow/set_image.asp"}));
    app().advance(0.2f);

    // A second dialog whose upload is still running when the app ends.
    view = openDialog();
    ASSERT_NE(view, nullptr);
    app().click(centreOf(view->getPostButton()));
    app().step();
    // Ends the app with the upload pending; TearDown then calls stop() a second time.
    stop();
}

// Reading the token may wait on the keyring's prompt: the dialog goes on
// drawing under its overlay, the upload goes once the token is there, and a
// dialog closed meanwhile gets no answer and sends nothing.
TEST_F(GLPostViewApp, thePostWaitsForTheTokenWhileTheDialogDraws)
{
    writeThumbnail();
    // The first round lets the post finish, the second closes the dialog before the token arrives.
    for (const bool closeFirst : {false, true})
    {
        auto installed = std::make_unique<tolvarun::testing::LateCredentialStore>();
        // Kept before ownership moves to the credential store, as the test still has to steer it.
        late = installed.get();
        late->setItem(PostView::kCredentialService, PostView::kTokenItem, "late-token");
        kiln::CredentialStore::setInstance(std::move(installed));
        PostView* view = openDialog();
        ASSERT_NE(view, nullptr);
        // Armed only after the token is stored and the dialog is open, so the read held back is
        // the one the click causes.
        late->arm();
        app().click(centreOf(view->getPostButton()));
        ASSERT_TRUE(view->getLoadingLayer()->isOn());
        EXPECT_EQ(late->waiting(), "get token");
        app().advance(0.5f);
        // The backdrop reaching 128 shows that frames kept running while the token was
        // outstanding.
        EXPECT_EQ(view->getLoadingLayer()->getBackdrop()->getOpacity(), 128);
        EXPECT_TRUE(receivedRequests().empty());
        if (closeFirst)
        {
            app().click(centreOf(view->getCloseButton()));
            app().step();
            ASSERT_EQ(dialog(), nullptr);
        }

        late->answerNext();
        if (closeFirst)
        {
            app().advance(0.5f);
            EXPECT_TRUE(receivedRequests().empty());
        }
        else
        {
            ASSERT_TRUE(stepUntil([&] { return dialog() == nullptr; }));
            EXPECT_EQ(receivedRequests(), (std::vector<std::string>{"/ok/set_image.asp", "/ok/set_circuit.asp"}));
        }
        // The token must have been read without a blocking call in both rounds.
        EXPECT_EQ(late->blockingCalls(), 0);
    }
}

TEST_F(GLPostViewApp, aRefusedTlsHandshakeIsLoggedWithTheClientsReason)
{
    writeThumbnail();
    // The local server speaks plain HTTP, so a TLS handshake with it fails.
    g_sAPIPath = "https://127.0.0.1:" + std::to_string(s_server->port()) + "/ok/";
    PostView* view = openDialog();
    ASSERT_NE(view, nullptr);
    testing::internal::CaptureStdout();
    app().click(centreOf(view->getPostButton()));
    const bool off = stepUntil([&] { return !view->getLoadingLayer()->isOn(); });
    const std::string logged = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(off);
    const std::string::size_type at = logged.find("failed (HTTP status -1: ");
    ASSERT_NE(at, std::string::npos) << logged;
    // Cuts the message off at its line end. With no newline the length is huge and substr stops at
    // the end of the text.
    const std::string reason = logged.substr(at, logged.find('\n', at) - at);
    // Either word will do, since the wording comes from the TLS library in use.
    EXPECT_TRUE(reason.find("SSL") != std::string::npos || reason.find("TLS") != std::string::npos) << reason;
}
