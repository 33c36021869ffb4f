#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <picojson.h>

#include "2d/Scene.h"
#include "2d/Sprite.h"
#include "2d/TextFieldTTF.h"
#include "base/Director.h"
#include "extensions/GUI/ScrollView/ScrollView.h"
#include "platform/CredentialStore.h"
#include "platform/AlertQueue.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/UserDefault.h"
#include "platform/linux/CredentialStoreLinux.h"
#include "platform/linux/DefaultsStore.h"

#include "LoadingLayer.h"
#include "app/AppTestFixture.h"
#include "app/LateCredentialStore.h"
#include "other/AppSettings.h"
#include "support/ChildTestRun.h"
#include "support/FakeSecretService.h"
#include "support/TestHttpServer.h"
#include "support/TolvarunSceneProbe.h"

using kiln::Vec2;
using Probe = TolvarunSceneProbe;
using tolvarun::testing::AppTestFixture;
using kiln::testing::ChildTestRun;
using kiln::testing::FakeSecretService;
using tolvarun::testing::LateCredentialStore;

namespace {

const char* const kService = "tolvarun";
const Vec2 kNameBoxHome(369.0f, 665.0f);
const Vec2 kCodeBoxHome(655.0f, 665.0f);

kiln::CredentialStore* store()
{
    return kiln::CredentialStore::getInstance();
}

std::string storedItem(const char* item)
{
    if (auto* late = dynamic_cast<LateCredentialStore*>(store()))
        return late->peek(kService, item);
    std::string secret = "<none>";
    store()->getItem(kService, item, &secret);
    return secret;
}

// One request as the server saw it.
struct Received
{
    std::string method;
    std::string path;
    std::string body;
    std::vector<std::string> headerNames;
};

// The designer started with its posting service on the local test server,
// whose login answers by the code sent (tests/app/account_routes.py). The
// credential store is the test process's in-memory one, emptied for each
// test.
class GLAccountLogin : public AppTestFixture
{
protected:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<kiln::testing::TestHttpServer>(
            std::vector<std::string>{std::string(KILN_TEST_SOURCE_DIR) + "/app/account_routes.py"});
        s_serverStarted = s_server->start();
    }

    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_serverStarted) << s_server->failure();
        setenv(AppSettings::kAPIPathVariable, s_server->url("/").c_str(), 1);
        store()->removeItem(kService, "code");
        store()->removeItem(kService, "token");
        takeRequests();
    }

    // No stored code may outlive the test: a later start would log in with
    // it at the default address.
    void TearDown() override
    {
        AppTestFixture::TearDown();
        unsetenv(AppSettings::kAPIPathVariable);
        if (late)
        {
            late = nullptr;
            kiln::CredentialStore::setInstance(std::make_unique<kiln::MemoryCredentialStore>());
        }
        store()->removeItem(kService, "code");
        store()->removeItem(kService, "token");
    }

    // From here on the credential store answers only when the test says so.
    LateCredentialStore& installLateStore()
    {
        auto installed = std::make_unique<LateCredentialStore>();
        late = installed.get();
        kiln::CredentialStore::setInstance(std::move(installed));
        return *late;
    }

    // Frames until `done` holds, for at most 15 s.
    bool stepUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            app().step();
        return done();
    }

    // A later start (no help over everything) with the menu fully open;
    // `preferences` adds to the stored ones. False when the app did not start.
    bool startApp(const std::string& preferences = "", bool openMenu = true)
    {
        startLater(preferences);
        if (!started())
            return false;
        scene = app().scene();
        if (!scene)
            return false;
        overlay = Probe::loadingLayer(*scene);
        if (openMenu)
            openMenuFully();
        return true;
    }

    void openMenuFully()
    {
        scene->sideMenu().openMenuBarAll(true);
        app().advance(1.0f);
    }

    // The requests served since the last call.
    std::vector<Received> takeRequests()
    {
        std::vector<Received> received;
        picojson::value listed;
        const std::string error = picojson::parse(listed, s_server->get("/_requests?clear=1"));
        if (!error.empty() || !listed.is<picojson::array>())
        {
            ADD_FAILURE() << "the server's record is unreadable: " << error;
            return received;
        }
        for (const auto& entry : listed.get<picojson::array>())
        {
            const auto& object = entry.get<picojson::object>();
            Received one;
            one.method = object.at("method").get<std::string>();
            one.path = object.at("path").get<std::string>();
            // Bytes travel as latin-1 code points; back to bytes.
            for (char32_t c : tolvarun::testing::AppHarness::codePoints(object.at("body").get<std::string>()))
                one.body.push_back(static_cast<char>(c));
            for (const auto& header : object.at("headers").get<picojson::array>())
                one.headerNames.push_back(header.get<picojson::array>().at(0).get<std::string>());
            received.push_back(one);
        }
        return received;
    }

    bool boxesAtHome() const
    {
        auto* name = Probe::nameBox(*scene);
        auto* code = Probe::codeBox(*scene);
        return name->getPosition() == kNameBoxHome && code->getPosition() == kCodeBoxHome &&
               name->getRotation() == 0.0f && code->getRotation() == 0.0f;
    }

    struct Outcome
    {
        bool replied = false;
        bool shook = false;
        bool boxesHome = false;
    };

    // Steps frames until the overlay goes off (the reply was handled), then
    // half a second more, watching the account boxes all along.
    Outcome finishLogin()
    {
        Outcome outcome;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (overlay->isOn() && std::chrono::steady_clock::now() < deadline)
        {
            app().step();
            outcome.shook = outcome.shook || !boxesAtHome();
        }
        outcome.replied = !overlay->isOn();
        for (int frame = 0; frame < 30; ++frame)
        {
            app().step();
            outcome.shook = outcome.shook || !boxesAtHome();
        }
        outcome.boxesHome = boxesAtHome();
        return outcome;
    }

    // Where the menu rests once a login closed it: hidden while the list is
    // open, at the bar otherwise.
    float closedMenuY() const
    {
        const float visible = kiln::Director::getInstance()->getVisibleSize().height;
        const float half = Probe::tabBase(*scene)->getContentSize().height / 2;
        return Probe::listOpen(*scene) ? visible + half : visible + half - 100.0f;
    }

    float fullyOpenMenuY() const
    {
        const float visible = kiln::Director::getInstance()->getVisibleSize().height;
        return visible - Probe::tabBase(*scene)->getContentSize().height / 2;
    }

    float menuY() const { return Probe::tabBase(*scene)->getPositionY(); }

    static Vec2 centreOf(kiln::Node* child) { return child->getParent()->convertToWorldSpace(child->getPosition()); }

    TolvarunScene* scene = nullptr;
    LoadingLayer* overlay = nullptr;
    LateCredentialStore* late = nullptr;

    static std::unique_ptr<kiln::testing::TestHttpServer> s_server;
    static bool s_serverStarted;
};

std::unique_ptr<kiln::testing::TestHttpServer> GLAccountLogin::s_server;
bool GLAccountLogin::s_serverStarted = false;

TEST_F(GLAccountLogin, okStoresTheAccountAndASuccessfulLoginKeepsTheTokenAndClosesTheMenu)
{
    if (!startApp())
        return;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    app().click(centreOf(Probe::nameBox(*scene)));
    app().typeText("driver");
    app().click(centreOf(Probe::codeBox(*scene)));
    app().typeText("accepted");
    app().click(centreOf(Probe::okButton(*scene)));
    EXPECT_TRUE(overlay->isOn());
    const Outcome outcome = finishLogin();
    app().advance(0.5f);
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

    ASSERT_TRUE(outcome.replied);
    EXPECT_FALSE(outcome.shook);
    EXPECT_EQ(Probe::nameField(*scene)->getString(), "driver");
    EXPECT_EQ(Probe::codeField(*scene)->getString(), "accepted");
    EXPECT_EQ(kiln::UserDefault::getInstance()->getStringForKey("name", ""), "driver");
    EXPECT_EQ(storedItem("code"), "accepted");
    EXPECT_EQ(storedItem("token"), "token-accepted");
    EXPECT_NEAR(menuY(), closedMenuY(), 0.5f);

    // Only the code travels, as a form field; no header of the app's own.
    const auto requests = takeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/circuit_get_account.asp");
    EXPECT_EQ(requests[0].body, "code=accepted");
    for (const auto& name : requests[0].headerNames)
        EXPECT_NE(name, "x-token");

    // The secrets stay out of the preferences file and the log.
    kiln::DefaultsStore::getInstance()->finishWriting();
    std::ifstream file(kiln::DefaultsStore::getFilePath());
    std::stringstream preferences;
    preferences << file.rdbuf();
    EXPECT_NE(preferences.str().find("driver"), std::string::npos);
    EXPECT_EQ(preferences.str().find("accepted"), std::string::npos);
    EXPECT_EQ(printed.find("accepted"), std::string::npos) << printed;
}

TEST_F(GLAccountLogin, aCodeWithFormCharactersArrivesAsTyped)
{
    if (!startApp())
        return;
    const std::string code = "a&b=c +%\xC3\xBC";
    Probe::codeField(*scene)->setString(code);
    app().click(centreOf(Probe::okButton(*scene)));
    finishLogin();
    const auto requests = takeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "code=a%26b%3Dc%20%2B%25%C3%BC");
    EXPECT_EQ(storedItem("code"), code);
}

// Every reply but an object with "result" "success", a "type" that truncates
// to 0 and a string "token" is a failed login: the boxes shake, the menu
// stays open and the token stored before stays.
TEST_F(GLAccountLogin, onlyAnAcceptingReplyStoresTheToken)
{
    if (!startApp())
        return;
    struct Case
    {
        const char* code;
        bool accepted;
        const char* token;
        bool closedPort;
    };
    const Case cases[] = {
        {"accepted", true, "token-accepted", false},
        {"fraction", true, "token-fraction", false},
        {"type-one", false, "token-type-one", false},
        {"type-text", false, "token-type-text", false},
        {"refused", false, "token-refused", false},
        {"number-token", false, "", false},
        {"no-token", false, "", false},
        {"list", false, "token-list", false},
        {"status-500", false, "token-status-500", false},
        {"huge-number", false, "token-huge", false},
        {"token-line-break", false, "token-cut", false},
        {"token-space", false, "token-split", false},
        {"token-empty", false, "", false},
        {"token-non-ascii", false, "token-\xC3\xA9", false},
        {"token-delete", false, "token-\x7F", false},
        {"empty", false, "", false},
        {"unknown", false, "", false},
        {"", false, "", false},
        {"accepted", false, "token-accepted", true},
    };
    const std::string servedPath = g_sAPIPath;
    for (const auto& c : cases)
    {
        const std::string what = std::string("code \"") + c.code + "\"" + (c.closedPort ? " to a closed port" : "");
        store()->setItem(kService, "token", "old-token");
        if (c.closedPort)
            g_sAPIPath = "http://127.0.0.1:" + std::to_string(kiln::testing::TestHttpServer::closedPort()) + "/";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        scene->accountBox().login(c.code);
        EXPECT_TRUE(overlay->isOn()) << what;
        const Outcome outcome = finishLogin();
        app().advance(0.5f);
        const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        g_sAPIPath = servedPath;

        ASSERT_TRUE(outcome.replied) << what;
        EXPECT_EQ(storedItem("token"), c.accepted ? c.token : "old-token") << what;
        EXPECT_EQ(outcome.shook, !c.accepted) << what;
        EXPECT_TRUE(outcome.boxesHome) << what;
        EXPECT_NEAR(menuY(), c.accepted ? closedMenuY() : fullyOpenMenuY(), 0.5f) << what;
        if (*c.token)
        {
            EXPECT_EQ(printed.find(c.token), std::string::npos) << what << ": " << printed;
        }
        EXPECT_EQ(printed.find("old-token"), std::string::npos) << what << ": " << printed;
        if (c.accepted)
            openMenuFully();
    }
}

// A reply that is not JSON, or is larger than the app takes, is a failed
// login reported on a line of its own that does not quote the reply, whose
// text holds a token.
TEST_F(GLAccountLogin, anUnreadableOrOversizedReplyIsReportedWithoutItsText)
{
    if (!startApp())
        return;
    const struct
    {
        const char* code;
        bool onStandardError;
        const char* reported;
        const char* token;
    } cases[] = {
        {"malformed", true, "syntax error", "MALFORMED-SECRET"},
        {"oversized", false, "larger than 1048576 bytes", "token-oversized"},
    };
    for (const auto& c : cases)
    {
        store()->setItem(kService, "token", "old-token");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        scene->accountBox().login(c.code);
        const Outcome outcome = finishLogin();
        const std::string logged = testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string& report = c.onStandardError ? errors : logged;
        ASSERT_TRUE(outcome.replied) << c.code;
        EXPECT_TRUE(outcome.shook) << c.code;
        EXPECT_EQ(storedItem("token"), "old-token") << c.code;
        const std::string::size_type at = report.find(c.reported);
        ASSERT_NE(at, std::string::npos) << c.code << ": " << report;
        EXPECT_NE(report.find('\n', at), std::string::npos) << c.code;
        EXPECT_EQ((logged + errors).find(c.token), std::string::npos) << c.code << ": " << logged << errors;
    }
}

TEST_F(GLAccountLogin, theOverlayBlocksTouchesWhileTheReplyIsPending)
{
    if (!startApp())
        return;
    scene->accountBox().login("slow");
    app().advance(0.3f);
    ASSERT_TRUE(overlay->isOn());
    kiln::Sprite* ok = Probe::okButton(*scene);
    app().press(centreOf(ok));
    app().step();
    EXPECT_EQ(ok->getColor(), kiln::Color3B::WHITE);
    app().release(centreOf(ok));
    app().click(centreOf(Probe::codeBox(*scene)));
    app().typeText("zz");
    app().step();
    EXPECT_EQ(Probe::codeField(*scene)->getString(), "");
    EXPECT_TRUE(overlay->isOn());

    s_server->release();
    const Outcome outcome = finishLogin();
    ASSERT_TRUE(outcome.replied);
    EXPECT_EQ(storedItem("token"), "token-slow");
    EXPECT_EQ(takeRequests().size(), 1u);
}

TEST_F(GLAccountLogin, aStoredCodeLogsInAtStartWithoutATouch)
{
    store()->setItem(kService, "code", "accepted");
    if (!startApp("<key>name</key><string>driver</string>", false))
        return;
    EXPECT_EQ(Probe::nameField(*scene)->getString(), "driver");
    ASSERT_TRUE(stepUntil([&] { return overlay->isOn(); }));
    EXPECT_EQ(Probe::codeField(*scene)->getString(), "accepted");
    const Outcome outcome = finishLogin();
    ASSERT_TRUE(outcome.replied);
    EXPECT_FALSE(outcome.shook);
    EXPECT_EQ(storedItem("token"), "token-accepted");
    const auto requests = takeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "code=accepted");
}

TEST_F(GLAccountLogin, aStoredNameWithoutACodeIsShownAndNoLoginIsMade)
{
    for (const bool emptyCode : {false, true})
    {
        if (emptyCode)
            store()->setItem(kService, "code", "");
        if (!startApp("<key>name</key><string>driver</string>", false))
            return;
        app().advance(0.5f);
        EXPECT_EQ(Probe::nameField(*scene)->getString(), "driver");
        EXPECT_EQ(Probe::codeField(*scene)->getString(), "");
        EXPECT_FALSE(overlay->isOn());
        EXPECT_TRUE(takeRequests().empty());
        stop();
    }
}

TEST_F(GLAccountLogin, aTapOnAFieldTakesTheTypingAndATapElsewhereOnTheMenuEndsIt)
{
    if (!startApp())
        return;
    app().click(centreOf(Probe::codeBox(*scene)));
    app().typeText("xy");
    app().click(centreOf(Probe::nameBox(*scene)));
    app().typeText("ab");
    app().step();
    // The title area of the sheet, away from every button.
    app().click(Vec2(100.0f, 720.0f));
    app().typeText("zz");
    app().step();
    EXPECT_EQ(Probe::codeField(*scene)->getString(), "xy");
    EXPECT_EQ(Probe::nameField(*scene)->getString(), "ab");
    EXPECT_TRUE(Probe::codeField(*scene)->isSecureTextEntry());
}

TEST_F(GLAccountLogin, shakesInQuickSuccessionEndWithTheBoxesAtHome)
{
    if (!startApp())
        return;
    scene->accountBox().actionCodeBox();
    app().advance(0.1f);
    EXPECT_FALSE(boxesAtHome());
    scene->accountBox().actionCodeBox();
    app().step();
    scene->accountBox().actionCodeBox();
    app().advance(0.2f);
    EXPECT_FALSE(boxesAtHome());
    app().advance(0.2f);
    EXPECT_TRUE(boxesAtHome());
}

// The login goes while the keyring is still storing the code (it may be
// prompting, or slow to answer); the token is stored once it is accepted,
// and neither holds up the menu.
TEST_F(GLAccountLogin, okLogsInWhileTheKeyringIsStillStoringTheCode)
{
    if (!startApp())
        return;
    LateCredentialStore& keyring = installLateStore();
    Probe::nameField(*scene)->setString("driver");
    // Accepted only once let go, so that the second press finds the login
    // running.
    Probe::codeField(*scene)->setString("slow");
    keyring.arm();
    // Two quick presses make one login.
    app().click(centreOf(Probe::okButton(*scene)));
    app().click(centreOf(Probe::okButton(*scene)));
    EXPECT_TRUE(overlay->isOn());
    EXPECT_EQ(keyring.waiting(), "set code");
    EXPECT_EQ(kiln::UserDefault::getInstance()->getStringForKey("name", ""), "driver");

    s_server->release();
    const Outcome outcome = finishLogin();
    app().advance(0.5f);
    ASSERT_TRUE(outcome.replied);
    EXPECT_FALSE(outcome.shook);
    EXPECT_NEAR(menuY(), closedMenuY(), 0.5f);
    EXPECT_EQ(keyring.waiting(), "set code, set token");
    const auto requests = takeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "code=slow");

    keyring.answerNext();
    keyring.answerNext();
    app().advance(0.2f);
    EXPECT_EQ(storedItem("code"), "slow");
    EXPECT_EQ(storedItem("token"), "token-slow");
    EXPECT_EQ(keyring.blockingCalls(), 0);
    EXPECT_EQ(kiln::AlertQueue::getInstance()->front(), nullptr);
}

// A keyring that cannot keep the code (none, past its deadline, locked, its
// prompt dismissed, no collection) is no reason to refuse the login: no
// shake, the menu closes, and once logged in an alert says that the code
// was not saved, whether the keyring answered before the service or after
// it, at every login whose code was lost, unless the person themselves
// dismissed the keyring's prompt. A token the keyring cannot store is only
// logged; a wrong code still shakes, without the alert.
TEST_F(GLAccountLogin, aCodeTheKeyringCannotStoreStillLogsInAndSaysSo)
{
    struct Case
    {
        const char* code;
        const char* refusedCall;
        bool refusedBeforeTheReply;
        bool accepted;
        bool alert;
        // A new run starts with this case.
        bool restart;
        // The person at the keyring dismissed its prompt.
        bool byPerson;
    };
    // "slow" is accepted once the test lets its reply go, so that the
    // keyring's answer comes before the reply however quick the server is.
    const Case cases[] = {
        {"slow", "set code", true, true, true, true, false},
        {"slow", "set code", false, true, true, true, false},
        // A second code lost in the same run is told too.
        {"slow", "set code", true, true, true, false, false},
        {"slow", "set token", false, true, false, true, false},
        {"refused", "set code", true, false, false, true, false},
        // The person said no at the keyring's prompt: they know, at this
        // login and the next.
        {"slow", "set code", true, true, false, true, true},
        {"slow", "set code", false, true, false, false, true},
    };
    LateCredentialStore* started = nullptr;
    for (const Case& c : cases)
    {
        const std::string what = std::string(c.code) + ", " + c.refusedCall + " refused " +
                                 (c.refusedBeforeTheReply ? "before" : "after") + " the reply" +
                                 (c.restart ? "" : ", again") + (c.byPerson ? ", by the person" : "");
        if (c.restart)
        {
            stop();
            if (!startApp())
                return;
            started = &installLateStore();
        }
        LateCredentialStore& keyring = *started;
        // The queue goes with the window.
        kiln::AlertQueue* alerts = kiln::AlertQueue::getInstance();
        while (alerts->front())
            alerts->dismissFront();
        openMenuFully();
        Probe::codeField(*scene)->setString(c.code);
        testing::internal::CaptureStdout();
        app().click(centreOf(Probe::okButton(*scene)));
        const std::string waitingAtOk = keyring.waiting();
        if (c.refusedBeforeTheReply)
            keyring.answerNext(true, c.byPerson);
        if (c.accepted)
            s_server->release();
        const Outcome outcome = finishLogin();
        while (!keyring.waiting().empty())
            keyring.answerNext(keyring.waiting().rfind(c.refusedCall, 0) == 0, c.byPerson);
        app().advance(0.5f);
        const std::string logged = testing::internal::GetCapturedStdout();

        EXPECT_EQ(waitingAtOk, "set code") << what;
        ASSERT_TRUE(outcome.replied) << what;
        EXPECT_EQ(outcome.shook, !c.accepted) << what;
        EXPECT_NEAR(menuY(), c.accepted ? closedMenuY() : fullyOpenMenuY(), 0.5f) << what;
        EXPECT_EQ(takeRequests().size(), 1u) << what;
        EXPECT_NE(logged.find("was not saved in the keyring"), std::string::npos) << what << ": " << logged;
        // And says what becomes of it.
        EXPECT_NE(logged.find(c.byPerson ? "kept in memory for this session only"
                                         : "saved if a keyring takes it while TOLVARUN runs"),
                  std::string::npos)
            << what << ": " << logged;
        // The code is never logged ("refused" is a word the log uses).
        if (c.accepted)
        {
            EXPECT_EQ(logged.find(c.code), std::string::npos) << what << ": " << logged;
        }
        ASSERT_EQ(alerts->size(), c.alert ? 1u : 0u) << what;
        if (c.alert)
        {
            EXPECT_EQ(alerts->front()->message, AccountBox::kCodeNotSavedMessage);
            EXPECT_EQ(alerts->front()->title, AccountBox::kCodeNotSavedDetail);
        }
    }
}

// At start the stored code is read in the background: the designer is in
// use at once, with no overlay over it, and the account box fills in and
// logs in once the keyring answers.
TEST_F(GLAccountLogin, theStartsReadOfTheCodeLeavesTheDesignerInUse)
{
    LateCredentialStore& keyring = installLateStore();
    keyring.setItem(kService, "code", "accepted");
    keyring.arm();
    const std::string circuit = "<key>savelist</key><string>[{\"id\":\"20260101120002\",\"name\":\"second\"}]"
                                "</string><key>20260101120002</key><string>[{\"rot\":0,\"type\":1,\"x\":1000,"
                                "\"y\":760}]</string><key>load</key><string>20260101120002</string>";
    if (!startApp(circuit, false))
        return;
    ASSERT_TRUE(Probe::circuitOpen(*scene));
    EXPECT_EQ(keyring.waiting(), "get code");
    app().advance(0.5f);
    EXPECT_FALSE(overlay->isOn());
    EXPECT_EQ(overlay->getBackdrop()->getOpacity(), 0);

    // The menu, open over the board, is pushed up by its settings icon;
    // then the board scrolls.
    ASSERT_TRUE(Probe::menuFullyOpen(*scene));
    const Vec2 icon = centreOf(Probe::settingsIcon(*scene));
    app().drag(icon, icon + Vec2(0.0f, 500.0f));
    app().advance(1.0f);
    EXPECT_FALSE(Probe::menuFullyOpen(*scene));
    kiln::extension::ScrollView* board = Probe::board(*scene);
    const Vec2 offset = board->getContentOffset();
    app().drag(Vec2(300.0f, 300.0f), Vec2(500.0f, 350.0f));
    app().advance(0.5f);
    EXPECT_NE(board->getContentOffset(), offset);
    EXPECT_EQ(Probe::codeField(*scene)->getString(), "");
    EXPECT_TRUE(takeRequests().empty());

    keyring.answerNext();
    ASSERT_TRUE(stepUntil([&] { return overlay->isOn(); }));
    EXPECT_EQ(Probe::codeField(*scene)->getString(), "accepted");
    const Outcome outcome = finishLogin();
    ASSERT_TRUE(outcome.replied);
    EXPECT_FALSE(outcome.shook);
    ASSERT_EQ(keyring.waiting(), "set token");
    keyring.answerNext();
    app().step();
    EXPECT_EQ(storedItem("token"), "token-accepted");
    EXPECT_EQ(keyring.blockingCalls(), 0);
    const auto requests = takeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "code=accepted");
}

// What the user types into either field, or logs in with, while the stored
// code is still being read (an unlock prompt may hold it for as long as its
// person takes) wins over it.
TEST_F(GLAccountLogin, aCodeTheUserGivesWhileTheStoredOneIsReadWins)
{
    struct Case
    {
        bool typeName;
        bool typeCode;
        bool pressOk;
    };
    for (const Case c : {Case{false, true, false}, Case{false, true, true}, Case{true, false, false}})
    {
        const std::string what = std::string(c.typeName ? "name" : "code") + (c.pressOk ? ", OK" : "");
        LateCredentialStore& keyring = installLateStore();
        keyring.setItem(kService, "code", "accepted");
        if (!startApp("<key>name</key><string>racer</string>"))
            return;
        ASSERT_EQ(Probe::nameField(*scene)->getString(), "racer");
        if (c.typeName)
        {
            app().click(centreOf(Probe::nameBox(*scene)));
            app().typeText("2");
        }
        if (c.typeCode)
        {
            app().click(centreOf(Probe::codeBox(*scene)));
            app().typeText("refused");
        }
        if (c.pressOk)
            app().click(centreOf(Probe::okButton(*scene)));
        EXPECT_EQ(keyring.waiting(), c.pressOk ? "get code, set code" : "get code") << what;
        keyring.answerNext();
        finishLogin();
        app().advance(0.5f);
        EXPECT_EQ(Probe::codeField(*scene)->getString(), c.typeCode ? "refused" : "") << what;
        EXPECT_EQ(Probe::nameField(*scene)->getString(), c.typeName ? "racer2" : "racer") << what;
        const auto requests = takeRequests();
        ASSERT_EQ(requests.size(), c.pressOk ? 1u : 0u) << what;
        if (c.pressOk)
        {
            EXPECT_EQ(requests[0].body, "code=refused");
        }
        stop();
    }
}

// No stored code, or a read the keyring refuses: no login, no overlay.
TEST_F(GLAccountLogin, aStartWhoseCodeCannotBeReadMakesNoLogin)
{
    for (const bool refused : {false, true})
    {
        LateCredentialStore& keyring = installLateStore();
        if (refused)
            keyring.setItem(kService, "code", "accepted");
        if (!startApp("", false))
            return;
        EXPECT_FALSE(overlay->isOn());
        keyring.answerNext(refused);
        app().advance(0.5f);
        EXPECT_FALSE(overlay->isOn()) << refused;
        EXPECT_EQ(Probe::codeField(*scene)->getString(), "") << refused;
        EXPECT_TRUE(takeRequests().empty()) << refused;
        stop();
    }
}

// Answers that come after the scene has gone (replaced, or the app quit)
// reach nothing: the login's reply, which holds the scene until it comes,
// neither stores a token nor starts anything on it, and the keyring's answer
// finds no account box. The quit itself does not wait for the keyring.
TEST_F(GLAccountLogin, answersAfterTheSceneHasGoneReachNothing)
{
    for (const bool quit : {false, true})
    {
        if (!startApp())
            return;
        LateCredentialStore& keyring = installLateStore();
        // The reply comes when let go, once the scene has gone.
        Probe::codeField(*scene)->setString("slow");
        app().click(centreOf(Probe::okButton(*scene)));
        ASSERT_EQ(keyring.waiting(), "set code");
        if (quit)
        {
            stop();
            // The app has ended with the call still waiting; the store goes
            // later, its answer undelivered.
            kiln::CredentialStore::setInstance(std::make_unique<kiln::MemoryCredentialStore>());
            late = nullptr;
            continue;
        }
        // Held here too, to be looked at once the reply has let it go.
        scene->retain();
        kiln::Director::getInstance()->replaceScene(kiln::Scene::create());
        app().advance(0.2f);
        ASSERT_EQ(app().scene(), nullptr);
        s_server->release();
        EXPECT_TRUE(stepUntil([&] { return scene->getReferenceCount() == 1; }));
        EXPECT_EQ(keyring.waiting(), "set code");
        EXPECT_EQ(Probe::tabBase(*scene)->getNumberOfRunningActions(), 0);
        scene->release();
        scene = nullptr;
        // A refusal that reached the account box would show its alert.
        keyring.answerNext(true);
        app().advance(0.5f);
        EXPECT_EQ(kiln::AlertQueue::getInstance()->front(), nullptr);
        EXPECT_TRUE(keyring.waiting().empty()) << keyring.waiting();
        EXPECT_EQ(takeRequests().size(), 1u);
        stop();
        kiln::CredentialStore::setInstance(std::make_unique<kiln::MemoryCredentialStore>());
        late = nullptr;
    }
}

TEST_F(GLAccountLogin, aRefusedTlsHandshakeIsLoggedWithTheClientsReason)
{
    if (!startApp())
        return;
    // The local server speaks plain HTTP, so a TLS handshake with it fails.
    const std::string servedPath = g_sAPIPath;
    g_sAPIPath = "https://127.0.0.1:" + std::to_string(s_server->port()) + "/";
    testing::internal::CaptureStdout();
    scene->accountBox().login("accepted");
    const Outcome outcome = finishLogin();
    const std::string logged = testing::internal::GetCapturedStdout();
    g_sAPIPath = servedPath;
    ASSERT_TRUE(outcome.replied);
    EXPECT_TRUE(outcome.shook);
    const std::string::size_type at = logged.find("refused (HTTP status -1: ");
    ASSERT_NE(at, std::string::npos) << logged;
    const std::string reason = logged.substr(at, logged.find('\n', at) - at);
    EXPECT_TRUE(reason.find("SSL") != std::string::npos || reason.find("TLS") != std::string::npos) << reason;
}

// The designer with the platform's own credential store, talking to a
// keyring played by the test on a private session bus: these run only in a
// child process on such a bus (GLAccountKeyringRuns starts them).
class AccountKeyringChild : public GLAccountLogin
{
protected:
    void SetUp() override
    {
        if (!ChildTestRun::isChild())
            GTEST_SKIP() << "runs in a child process on a private session bus (GLAccountKeyringRuns)";
        GLAccountLogin::SetUp();
    }

    // A new run's store, as the app makes at its start.
    void useTheKeyring() { kiln::CredentialStore::setInstance(std::make_unique<kiln::CredentialStoreLinux>()); }

    // Back to the test's own store before the keyring goes, so that nothing
    // asks a bus where no keyring answers (the bus would start a real one).
    void TearDown() override
    {
        stop();
        kiln::CredentialStore::setInstance(std::make_unique<kiln::MemoryCredentialStore>());
        GLAccountLogin::TearDown();
    }

    // Frames for as long as a person takes over a prompt: longer than the
    // keyring's own answers may take.
    void framesWhileThePersonThinks()
    {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::seconds(kiln::CredentialStoreLinux::kCallDeadlineSeconds +
                                                kiln::CredentialStoreLinux::kCancelGraceSeconds + 1);
        while (std::chrono::steady_clock::now() < until)
            app().step();
    }

    bool keyringHolds(FakeSecretService& keyring, const std::string& code)
    {
        for (const FakeSecretService::Item& item : keyring.items())
        {
            if (item.attributes.count("item") && item.attributes.at("item") == "code" && item.secret == code)
                return true;
        }
        return false;
    }
};

// A keyring past its deadline keeps the code in memory only: the login
// still goes through, and the user is told, at each login, that the code
// was not saved; only the first waits out the deadline.
TEST_F(AccountKeyringChild, aKeyringPastItsDeadlineSaysAtEachLoginThatTheCodeWasNotSaved)
{
    FakeSecretService keyring(FakeSecretService::Behaviour::Silent);
    ASSERT_EQ(keyring.failure(), "");
    useTheKeyring();
    if (!startApp())
        return;
    kiln::AlertQueue* alerts = kiln::AlertQueue::getInstance();
    for (const bool first : {true, false})
    {
        openMenuFully();
        Probe::codeField(*scene)->setString("accepted");
        app().click(centreOf(Probe::okButton(*scene)));
        const Outcome outcome = finishLogin();
        ASSERT_TRUE(outcome.replied);
        EXPECT_FALSE(outcome.shook);
        EXPECT_EQ(takeRequests().size(), 1u);
        // The start's read waits out the deadline once; the store after it
        // does not ask that keyring again.
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(stepUntil([&] { return alerts->front() != nullptr; }));
        if (!first)
        {
            EXPECT_LT(std::chrono::steady_clock::now() - asked,
                      std::chrono::seconds(kiln::CredentialStoreLinux::kCallDeadlineSeconds));
        }
        EXPECT_EQ(alerts->front()->message, AccountBox::kCodeNotSavedMessage);
        EXPECT_EQ(alerts->front()->title, AccountBox::kCodeNotSavedDetail);
        alerts->dismissFront();
        app().advance(1.0f);
        EXPECT_EQ(alerts->front(), nullptr) << first;
        EXPECT_NEAR(menuY(), closedMenuY(), 0.5f) << first;
    }
}

// A new user's first login: the keyring asks its person for the password
// of a new keyring, and waits for them however long they take while the
// designer goes on; the code is then in the keyring. At the next start the
// keyring is locked: its unlock prompt waits for its person too, and once
// answered the stored code logs in by itself.
TEST_F(AccountKeyringChild, theKeyringsPromptsWaitForTheirPersonAndTheNextStartLogsIn)
{
    FakeSecretService keyring;
    ASSERT_EQ(keyring.failure(), "");
    keyring.removeKeyring();
    useTheKeyring();
    if (!startApp())
        return;
    Probe::codeField(*scene)->setString("accepted");
    app().click(centreOf(Probe::okButton(*scene)));
    const Outcome outcome = finishLogin();
    ASSERT_TRUE(outcome.replied);
    EXPECT_FALSE(outcome.shook);
    ASSERT_TRUE(stepUntil([&] { return keyring.calls("Prompt") > 0; }));
    framesWhileThePersonThinks();
    EXPECT_EQ(keyring.calls("Dismiss"), 0);
    EXPECT_FALSE(keyringHolds(keyring, "accepted"));
    ASSERT_TRUE(keyring.answerPrompt());
    EXPECT_TRUE(stepUntil([&] { return keyringHolds(keyring, "accepted"); }));
    app().advance(0.5f);
    EXPECT_EQ(kiln::AlertQueue::getInstance()->front(), nullptr);
    takeRequests();

    keyring.lockKeyring();
    useTheKeyring();
    startAgain();
    ASSERT_TRUE(started());
    scene = app().scene();
    overlay = Probe::loadingLayer(*scene);
    ASSERT_TRUE(stepUntil([&] { return keyring.calls("Prompt") > 1; }));
    framesWhileThePersonThinks();
    EXPECT_FALSE(overlay->isOn());
    EXPECT_EQ(Probe::codeField(*scene)->getString(), "");
    EXPECT_TRUE(takeRequests().empty());
    ASSERT_TRUE(keyring.answerPrompt());
    ASSERT_TRUE(stepUntil([&] { return overlay->isOn(); }));
    EXPECT_EQ(Probe::codeField(*scene)->getString(), "accepted");
    ASSERT_TRUE(finishLogin().replied);
    const auto requests = takeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "code=accepted");
    EXPECT_EQ(kiln::AlertQueue::getInstance()->front(), nullptr);
}

// The keyring daemon dies while it asks its person for the password of a
// new keyring, and a new one takes its place: the user is told that the
// code was not saved, and what the login gave (code and token) goes to the
// new keyring by itself, under its own prompt. That one dies too while it
// stores the code of a second login, and nobody owns the keyring's name
// for a while: the user is told again, and a keyring that comes later
// gets the newest code without another login.
TEST_F(AccountKeyringChild, eachLostCodeIsToldAndWhatWaitsGoesToTheNextKeyring)
{
    auto first = std::make_unique<FakeSecretService>();
    ASSERT_EQ(first->failure(), "");
    first->removeKeyring();
    auto successor =
        std::make_unique<FakeSecretService>(FakeSecretService::Behaviour::Keyring, FakeSecretService::NameRequest::Successor);
    ASSERT_EQ(successor->failure(), "");
    successor->removeKeyring();
    useTheKeyring();
    if (!startApp())
        return;
    kiln::AlertQueue* alerts = kiln::AlertQueue::getInstance();
    Probe::codeField(*scene)->setString("accepted");
    app().click(centreOf(Probe::okButton(*scene)));
    ASSERT_TRUE(finishLogin().replied);
    ASSERT_TRUE(stepUntil([&] { return first->calls("Prompt") > 0; }));
    EXPECT_EQ(alerts->front(), nullptr);

    first->leaveBus();
    ASSERT_TRUE(stepUntil([&] { return alerts->front() != nullptr; }));
    EXPECT_EQ(alerts->front()->message, AccountBox::kCodeNotSavedMessage);
    alerts->dismissFront();
    // The new keyring's prompt waits for its person; then it holds both.
    ASSERT_TRUE(successor->waitForName());
    ASSERT_TRUE(stepUntil([&] { return successor->calls("Prompt") > 0; }));
    framesWhileThePersonThinks();
    ASSERT_TRUE(successor->answerPrompt());
    EXPECT_TRUE(stepUntil([&] { return keyringHolds(*successor, "accepted") && successor->items().size() == 2; }));
    takeRequests();

    // A second login, whose code the second keyring takes and never
    // answers for before it dies.
    successor->holdCalls("CreateItem");
    openMenuFully();
    Probe::codeField(*scene)->setString("accepted");
    app().click(centreOf(Probe::okButton(*scene)));
    ASSERT_TRUE(finishLogin().replied);
    ASSERT_TRUE(successor->waitForCalls("CreateItem", 3));
    successor->leaveBus();
    ASSERT_TRUE(stepUntil([&] { return alerts->front() != nullptr; }));
    EXPECT_EQ(alerts->front()->message, AccountBox::kCodeNotSavedMessage);
    alerts->dismissFront();
    EXPECT_EQ(takeRequests().size(), 1u);
    successor.reset();

    // Nobody owns the name for a while; a keyring started later gets what
    // waits, with no call of the app's.
    app().advance(1.0f);
    FakeSecretService later(FakeSecretService::Behaviour::Keyring, FakeSecretService::NameRequest::Later);
    ASSERT_EQ(later.failure(), "");
    later.setPromptAnswer(FakeSecretService::PromptAnswer::Accept);
    later.removeKeyring();
    ASSERT_TRUE(later.takeName()) << later.failure();
    EXPECT_TRUE(stepUntil([&] { return keyringHolds(later, "accepted") && later.items().size() == 2; }));
    app().advance(1.0f);
    EXPECT_EQ(alerts->front(), nullptr);
}

// A keyring that ends its prompt itself (it shows its prompts through a
// prompter, and none could be started) kept no code, and its person said
// nothing: the alert shows, at each login. Where the prompter showed the
// prompt and the person dismissed it, no alert shows, and the next login
// shows no prompt.
TEST_F(AccountKeyringChild, aPromptNobodySawIsToldAndOneThePersonDismissedIsNot)
{
    // No prompter could be started; a prompter ended it the moment it
    // showed, as a shell does while the screen is locked; a person read it
    // and said no.
    const struct
    {
        const char* what;
        bool prompter;
        FakeSecretService::PromptAnswer answer;
    } cases[] = {
        {"no prompter", false, FakeSecretService::PromptAnswer::Dismiss},
        {"ended at once", true, FakeSecretService::PromptAnswer::DismissAtOnce},
        {"the person's no", true, FakeSecretService::PromptAnswer::Dismiss},
    };
    // One case a child, named by its parent.
    const char* only = std::getenv("KILN_PROMPT_CASE");
    for (const auto& c : cases)
    {
        if (only && std::string(only) != c.what)
            continue;
        SCOPED_TRACE(c.what);
        const bool personsNo = c.prompter && c.answer == FakeSecretService::PromptAnswer::Dismiss;
        FakeSecretService keyring;
        ASSERT_EQ(keyring.failure(), "");
        ASSERT_TRUE(keyring.showPromptsThroughPrompter(c.prompter)) << keyring.failure();
        keyring.removeKeyring();
        keyring.setPromptAnswer(c.answer);
        useTheKeyring();
        if (!startApp())
            return;
        kiln::AlertQueue* alerts = kiln::AlertQueue::getInstance();
        for (int login = 0; login < 2; ++login)
        {
            openMenuFully();
            Probe::codeField(*scene)->setString("accepted");
            app().click(centreOf(Probe::okButton(*scene)));
            ASSERT_TRUE(finishLogin().replied);
            if (personsNo)
            {
                // A read queued behind the set returns once the set has
                // been answered; the answer reaches the box at a frame.
                std::string code;
                EXPECT_TRUE(store()->getItem(kService, "code", &code));
                app().advance(1.0f);
                EXPECT_TRUE(store()->isDeclinedByPerson());
                EXPECT_EQ(alerts->front(), nullptr) << login;
                continue;
            }
            ASSERT_TRUE(stepUntil([&] { return alerts->front() != nullptr; })) << login;
            EXPECT_EQ(alerts->front()->message, AccountBox::kCodeNotSavedMessage);
            alerts->dismissFront();
        }
        EXPECT_EQ(keyring.calls("Prompt"), 1);
        EXPECT_EQ(takeRequests().size(), 2u);
        stop();
        kiln::CredentialStore::setInstance(std::make_unique<kiln::MemoryCredentialStore>());
    }
}

TEST(GLAccountKeyringRuns, eachCaseOnAPrivateBus)
{
    if (ChildTestRun::isChild())
        GTEST_SKIP() << "starts the children; not one itself";
    if (!ChildTestRun::privateBusAvailable())
        GTEST_SKIP() << ChildTestRun::kNoPrivateBus;
    for (const char* test : {"aKeyringPastItsDeadlineSaysAtEachLoginThatTheCodeWasNotSaved",
                             "theKeyringsPromptsWaitForTheirPersonAndTheNextStartLogsIn",
                             "eachLostCodeIsToldAndWhatWaitsGoesToTheNextKeyring"})
    {
        SCOPED_TRACE(test);
        ChildTestRun::expectPassed(ChildTestRun::runOnPrivateBus(std::string("AccountKeyringChild.") + test));
    }
    // Each starts the app twice over: one child each keeps it within a
    // child's time on a loaded machine.
    for (const char* prompt : {"no prompter", "ended at once", "the person's no"})
    {
        SCOPED_TRACE(prompt);
        ChildTestRun::expectPassed(ChildTestRun::runOnPrivateBus(
            "AccountKeyringChild.aPromptNobodySawIsToldAndOneThePersonDismissedIsNot", {{"KILN_PROMPT_CASE", prompt}}));
    }
}

} // namespace
