#include "AccountBox.h"

#include <picojson.h>

#include <cmath>
#include <string>
#include <vector>

#include "2d/Label.h"
#include "2d/Spawn.h"
#include "2d/Sprite.h"
#include "2d/TextFieldTTF.h"
#include "base/Director.h"
#include "base/Log.h"
#include "network/HttpResponse.h"
#include "platform/CredentialStore.h"
#include "platform/MessageBox.h"
#include "platform/UserDefault.h"

#include "LoadingLayer.h"
#include "SideMenu.h"
#include "StoredJson.h"
#include "TolvarunScene.h"
#include "other/AppSettings.h"
#include "other/FormEncoding.h"
#include "other/FormShake.h"
#include "other/HttpOutcome.h"
#include "other/NodeBuilding.h"
#include "other/ServiceRequest.h"

using kiln::Vec2;

namespace {

const char* const kTextFont = "fonts/arial.ttf";
// The account fields draw with the system face of this name.
const char* const kFieldFont = "Arial";
constexpr float kTextFontSize = 15.0f;

const char* const kInstructions = "Enter the Vitrel-Name and Account-Code issued by \"Vitrel\".";
// The two field names are picked out in the instruction line in this red.
const char* const kFieldNames[] = {"Vitrel-Name", "Account-Code"};
const kiln::Color3B kFieldNameColor(190, 2, 22);

// The account code and the token live in the credential store under these
// names; neither ever reaches the preferences store or the log.
const char* const kCredentialService = "tolvarun";
const char* const kCodeItem = "code";
const char* const kTokenItem = "token";
const char* const kLoginEndpoint = "circuit_get_account.asp";

const Vec2 kNameBoxHome(369.0f, 665.0f);
const Vec2 kCodeBoxHome(655.0f, 665.0f);
// A new shake stops the one still running, so the last one alone brings the
// boxes home.
const int kShakeActionTag = 0x4b37;

kiln::TextFieldTTF* addField(kiln::Sprite* box, const char* placeholder, kiln::TextFieldDelegate* delegate)
{
    if (!box)
        return nullptr;
    const kiln::Size size = box->getContentSize();
    kiln::TextFieldTTF* field = kiln::TextFieldTTF::textFieldWithPlaceHolder(
        placeholder, size, kiln::TextHAlignment::CENTER, kFieldFont, kTextFontSize);
    if (!field)
        return nullptr;
    field->setPosition(Vec2(size.width / 2, size.height / 2));
    field->setDelegate(delegate);
    box->addChild(field);
    return field;
}

void colourFieldNames(kiln::Label* label)
{
    const std::string text = kInstructions;
    for (const char* name : kFieldNames)
    {
        const size_t first = text.find(name);
        if (first == std::string::npos)
            continue;
        for (size_t i = first; i < first + std::char_traits<char>::length(name); ++i)
        {
            // The text is ASCII, so a byte index is a letter index.
            if (kiln::Sprite* letter = label->getLetter(static_cast<int>(i)))
                letter->setColor(kFieldNameColor);
        }
    }
}

// The token goes into a header line as it stands: only one run of visible
// ASCII can neither end that line nor add another.
bool isHeaderSafeToken(const std::string& token)
{
    if (token.empty())
        return false;
    for (const unsigned char c : token)
    {
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return true;
}

// The token of an accepted login reply, or false. The reply is outside input:
// anything but an object with "result" "success", a "type" that truncates
// to 0 and a token of visible ASCII is a refusal.
bool tokenOfLoginReply(const std::string& body, std::string* token)
{
    const picojson::value reply = StoredJson::parseReply(body);
    if (!reply.is<picojson::object>())
        return false;
    const picojson::object& members = reply.get<picojson::object>();
    const auto result = members.find("result");
    const auto type = members.find("type");
    const auto found = members.find("token");
    if (result == members.end() || !result->second.is<std::string>() ||
        result->second.get<std::string>() != "success")
        return false;
    if (type == members.end() || !type->second.is<double>() || std::trunc(type->second.get<double>()) != 0.0)
        return false;
    if (found == members.end() || !found->second.is<std::string>())
        return false;
    if (!isHeaderSafeToken(found->second.get<std::string>()))
    {
        kiln::log("TolvarunScene: the login reply's token is empty or not visible ASCII");
        return false;
    }
    *token = found->second.get<std::string>();
    return true;
}

// What the credential store does with an item the keyring did not take:
// it waits for a keyring, unless the person said no at the keyring's prompt
// this run.
const char* whatBecomesOfAnUnsavedItem()
{
    kiln::CredentialStore* store = kiln::CredentialStore::getInstance();
    if (store && store->isDeclinedByPerson())
        return "it is kept in memory for this session only, as the keyring's prompt was dismissed";
    return "it is kept in memory and saved if a keyring takes it while TOLVARUN runs";
}

} // namespace

AccountBox::AccountBox(TolvarunScene& scene)
    : _scene(scene)
{
}

void AccountBox::build(kiln::Sprite* tabBase)
{
    const kiln::Size visible = kiln::Director::getInstance()->getVisibleSize();
    const float middle = tabBase->getContentSize().width / 2;
    if (kiln::Label* instructions = NodeBuilding::addLabel(tabBase, kInstructions, kTextFont, kTextFontSize,
                                                           Vec2(middle, 705), kiln::Color4B::WHITE))
        colourFieldNames(instructions);
    _nameBox = NodeBuilding::addSpriteAt(tabBase, "res/other_code.png", kNameBoxHome);
    _codeBox = NodeBuilding::addSpriteAt(tabBase, "res/other_code.png", kCodeBoxHome);
    _nameField = addField(_nameBox, "Vitrel-Name(UserID)", &_scene);
    _codeField = addField(_codeBox, "Account-Code(Password)", &_scene);
    if (_codeField)
        _codeField->setSecureTextEntry(true);
    _okButton = NodeBuilding::addSpriteAt(tabBase, "res/other_ok.png", Vec2(visible.width / 2, 605));
}

void AccountBox::restoreAccount()
{
    const std::string name = kiln::UserDefault::getInstance()->getStringForKey("name", "");
    if (!name.empty() && _nameField)
        _nameField->setString(name);
    kiln::CredentialStore* store = kiln::CredentialStore::getInstance();
    if (!store)
        return;
    // The keyring may take its time, an unlock prompt as long as its person
    // does; board, menu and list are in use meanwhile, with no overlay until
    // the login itself.
    store->getItemAsync(kCredentialService, kCodeItem,
                        _lifetime.guard([this, name](bool found, const std::string& code) {
                            if (!found || code.empty() || userHasTakenOver(name))
                                return;
                            _codeField->setString(code);
                            login(code);
                        }));
}

bool AccountBox::userHasTakenOver(const std::string& restoredName) const
{
    return _okCount > 0 || !_nameField || !_codeField || _nameField->getString() != restoredName ||
           !_codeField->getString().empty();
}

void AccountBox::detachFields()
{
    if (_nameField)
        _nameField->detachWithIME();
    if (_codeField)
        _codeField->detachWithIME();
}

bool AccountBox::onFieldTouchBegan(kiln::Touch* touch, kiln::Event* event)
{
    if (!_scene.touchIn(touch, event))
        return false;
    kiln::Node* target = event->getCurrentTarget();
    if (target == _nameField)
        _nameField->attachWithIME();
    else if (target == _codeField)
        _codeField->attachWithIME();
    return true;
}

void AccountBox::onAccountOk()
{
    if (!_nameField || !_codeField)
        return;
    const std::string code = _codeField->getString();
    kiln::UserDefault* preferences = kiln::UserDefault::getInstance();
    preferences->setStringForKey("name", _nameField->getString());
    preferences->flush();
    // Stored while the login runs: the keyring may prompt, or be slow to
    // answer, and the login does not wait for it.
    const unsigned attempt = ++_okCount;
    _codeKeeping = CodeKeeping::Waiting;
    if (kiln::CredentialStore* store = kiln::CredentialStore::getInstance())
        store->setItemAsync(kCredentialService, kCodeItem, code,
                            _lifetime.guard([this, attempt](bool kept, const std::string&) {
                                onCodeKept(attempt, kept);
                            }));
    else
        onCodeKept(attempt, false);
    login(code);
}

void AccountBox::onCodeKept(unsigned attempt, bool kept)
{
    // The code of an earlier OK.
    if (attempt != _okCount)
        return;
    _codeKeeping = kept ? CodeKeeping::Saved : CodeKeeping::NotSaved;
    if (!kept)
        kiln::log("TolvarunScene: the account code was not saved in the keyring; %s", whatBecomesOfAnUnsavedItem());
    alertWhenCodeNotSaved();
}

void AccountBox::alertWhenCodeNotSaved()
{
    if (_codeKeeping != CodeKeeping::NotSaved || !_loginAccepted)
        return;
    _codeKeeping = CodeKeeping::Unasked;
    // Every code lost is told, unless the person chose it at the keyring's
    // own prompt: they know, and were asked.
    kiln::CredentialStore* store = kiln::CredentialStore::getInstance();
    if (store && store->isDeclinedByPerson())
        return;
    kiln::MessageBox(kCodeNotSavedMessage, kCodeNotSavedDetail);
}

void AccountBox::login(std::string code)
{
    _loginAccepted = false;
    if (LoadingLayer* overlay = _scene.loadingLayer())
        overlay->on();
    // Encoded, so that a code holding "&", "=" or "+" arrives as typed. The
    // request holds the scene, and with it this box, until the reply.
    if (!ServiceRequest::post(kLoginEndpoint, "code=" + FormEncoding::encode(code), {}, &_scene,
                              httpresponse_selector(TolvarunScene::onHttpRequestCompleted)))
        refuseLogin("no memory for the login request");
}

void AccountBox::onHttpRequestCompleted(kiln::network::HttpResponse* response)
{
    // The request held the scene until now; one that has been replaced has
    // nobody to log in, and what it started now would outlive it.
    if (!_scene.isRunning())
    {
        kiln::log("TolvarunScene: a login reply came after the scene had gone; it is dropped");
        return;
    }
    const std::vector<char>* data = response ? response->getResponseData() : nullptr;
    std::string token;
    if (!response || !response->isSucceed() || !data || data->empty() ||
        !tokenOfLoginReply(std::string(data->begin(), data->end()), &token))
    {
        refuseLogin(HttpOutcome::describe(response));
        return;
    }
    // The token is stored while the user goes on: a later post reads it
    // after this call in the store's order.
    if (kiln::CredentialStore* store = kiln::CredentialStore::getInstance())
        store->setItemAsync(kCredentialService, kTokenItem, token, [](bool kept, const std::string&) {
            if (!kept)
                kiln::log("TolvarunScene: the token was not saved in the keyring; %s", whatBecomesOfAnUnsavedItem());
        });
    else
        kiln::log("TolvarunScene: there is no credential store for the token");
    _loginAccepted = true;
    _scene.sideMenu().openMenuBarAll(false);
    if (LoadingLayer* overlay = _scene.loadingLayer())
        overlay->off();
    alertWhenCodeNotSaved();
}

void AccountBox::refuseLogin(const std::string& reason)
{
    kiln::log("TolvarunScene: login at %s%s refused (%s)", g_sAPIPath.c_str(), kLoginEndpoint, reason.c_str());
    actionCodeBox();
    if (LoadingLayer* overlay = _scene.loadingLayer())
        overlay->off();
}

void AccountBox::actionCodeBox()
{
    if (!_nameBox || !_codeBox)
        return;
    _scene.stopActionByTag(kShakeActionTag);
    auto* shake = kiln::Spawn::createWithTwoActions(FormShake::create(_nameBox, kNameBoxHome),
                                                    FormShake::create(_codeBox, kCodeBoxHome));
    shake->setTag(kShakeActionTag);
    _scene.runAction(shake);
}
