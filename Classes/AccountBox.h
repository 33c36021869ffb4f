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
// the code. A refused login shakes the two boxes.
class AccountBox
{
public:
    explicit AccountBox(TolvarunScene& scene);


    // Builds the box on the side menu's sheet.
    void build(kiln::Sprite* tabBase);

    kiln::TextFieldTTF* nameField() const { return _nameField; }
    kiln::TextFieldTTF* codeField() const { return _codeField; }
    kiln::Sprite* okButton() const { return _okButton; }

    // Start-up: shows the stored account name and code and logs in with the
    // code.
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

    TolvarunScene& _scene;
    // Nodes, owned by the node tree.
    kiln::Sprite* _nameBox = nullptr;
    kiln::Sprite* _codeBox = nullptr;
    kiln::Sprite* _okButton = nullptr;
    kiln::TextFieldTTF* _nameField = nullptr;
    kiln::TextFieldTTF* _codeField = nullptr;
    // Credential-store answers come at a later frame; they reach the box
    // only while it is there.
    NodeLifetime _lifetime;
};
