#pragma once

#include <string>

#include "other/NodeLifetime.h"

namespace kiln {
class Event;
class Sprite;
class TextFieldDelegate;
class TextFieldTTF;
class Touch;
namespace network {
class HttpResponse;
}
}

class TolvarunScene;

// The account box on the side menu: the instruction line, the name and code
// fields in their boxes and the OK button; the login with the account code
// at the posting service, whose token it keeps in the credential store with
// the code. A login the service refuses shakes the two boxes.
//
// The credential store never holds the login up: the code is stored while
// the login runs, and the token once it is accepted. A store that cannot
// keep the code in the keyring (there is none, it did not answer, it
// refused) is no reason to refuse the login; the user is told once logged
// in that the code was not saved, at every login whose code was not,
// unless they themselves turned the keyring down at its prompt this run.
class AccountBox
{
public:
    // The alert for a code the keyring did not keep: its main text and its
    // informative text.
    static constexpr const char* kCodeNotSavedMessage =
        "You are logged in, but your account code was not saved in the keyring.";
    static constexpr const char* kCodeNotSavedDetail =
        "It is saved if a keyring takes it while TOLVARUN runs; if not, you will need to enter it again next time.";

    explicit AccountBox(TolvarunScene& scene);

    // Builds the box on the side menu's sheet.
    void build(kiln::Sprite* tabBase);

    kiln::TextFieldTTF* nameField() const { return _nameField; }
    kiln::TextFieldTTF* codeField() const { return _codeField; }
    kiln::Sprite* okButton() const { return _okButton; }

    // Start-up: shows the stored account name, and asks the credential store
    // for the code, which is shown and logged in with when it comes, unless
    // the user has typed into the fields or pressed OK meanwhile. Nothing
    // waits for it.
    void restoreAccount();
    // The fields stop taking text input.
    void detachFields();

    bool onFieldTouchBegan(kiln::Touch* touch, kiln::Event* event);
    void onAccountOk();

    void login(std::string code);
    void onHttpRequestCompleted(kiln::network::HttpResponse* response);
    // Shakes the two account boxes.
    void actionCodeBox();

private:
    friend struct TolvarunSceneProbe;

    // A failed login: the log line with `reason`, the shake, the overlay off.
    void refuseLogin(const std::string& reason);
    // The credential store's answer for the code of the OK numbered
    // `attempt`.
    void onCodeKept(unsigned attempt, bool kept);
    // The alert, once both are known: the code was not kept and its login
    // was accepted.
    void alertWhenCodeNotSaved();
    // Whether the user has typed into the account fields (they no longer
    // hold the start's name and no code) or pressed OK since the start.
    bool userHasTakenOver(const std::string& restoredName) const;

    // Where the code of the last OK stands in the credential store.
    enum class CodeKeeping
    {
        Unasked,
        Waiting,
        Saved,
        NotSaved,
    };

    TolvarunScene& _scene;
    // Nodes, owned by the node tree.
    kiln::Sprite* _nameBox = nullptr;
    kiln::Sprite* _codeBox = nullptr;
    kiln::Sprite* _okButton = nullptr;
    kiln::TextFieldTTF* _nameField = nullptr;
    kiln::TextFieldTTF* _codeField = nullptr;
    // OKs so far; a code the user gives wins over the stored one.
    unsigned _okCount = 0;
    CodeKeeping _codeKeeping = CodeKeeping::Unasked;
    // The last login's reply was an accepted login.
    bool _loginAccepted = false;
    // Credential-store answers come at a later frame; they reach the box
    // only while it is there.
    NodeLifetime _lifetime;
};
