#pragma once

#include <deque>
#include <string>
#include <utility>

#include "platform/MemoryCredentialStore.h"

namespace tolvarun {
namespace testing {

// A credential store that answers the app's asynchronous calls only when the
// test says so, as a keyring answers once its unlock prompt is dealt with.
// Items live in memory. The blocking calls answer at once but are counted
// while the store is armed: one made by the app would have frozen its frame
// loop for as long as the prompt waited.
class LateCredentialStore : public kiln::MemoryCredentialStore
{
public:
    bool setItem(const std::string& service, const std::string& item, const std::string& secret) override
    {
        _blockingCalls += _armed ? 1 : 0;
        return MemoryCredentialStore::setItem(service, item, secret);
    }

    bool getItem(const std::string& service, const std::string& item, std::string* secret) override
    {
        _blockingCalls += _armed ? 1 : 0;
        return MemoryCredentialStore::getItem(service, item, secret);
    }

    void setItemAsync(const std::string& service, const std::string& item, const std::string& secret,
                      Answer answer) override
    {
        _calls.push_back({"set " + item, service, item, secret, PendingAnswer(std::move(answer))});
    }

    void getItemAsync(const std::string& service, const std::string& item, Answer answer) override
    {
        _calls.push_back({"get " + item, service, item, std::string(), PendingAnswer(std::move(answer))});
    }

    // The item as stored, for the test to look at; not counted.
    std::string peek(const std::string& service, const std::string& item)
    {
        std::string secret = "<none>";
        MemoryCredentialStore::getItem(service, item, &secret);
        return secret;
    }

    bool isDeclinedByPerson() const override { return _declinedByPerson; }

    // From now on the app's blocking calls are counted.
    void arm() { _armed = true; }
    int blockingCalls() const { return _blockingCalls; }

    // The waiting calls, oldest first, as "set code" or "get token".
    std::string waiting() const
    {
        std::string text;
        for (const Call& call : _calls)
            text += (text.empty() ? "" : ", ") + call.what;
        return text;
    }

    // Answers the oldest waiting call: performed on the items, or, when
    // `refused`, answered false with the items left as they were (a
    // dismissed prompt; the person's own no when `byPerson`). The answer
    // reaches the app at its next frame.
    void answerNext(bool refused = false, bool byPerson = false)
    {
        _declinedByPerson = _declinedByPerson || (refused && byPerson);
        if (_calls.empty())
            return;
        Call call = std::move(_calls.front());
        _calls.pop_front();
        const bool armed = _armed;
        _armed = false;
        bool ok = false;
        std::string secret;
        if (!refused && call.what[0] == 's')
            ok = MemoryCredentialStore::setItem(call.service, call.item, call.secret);
        else if (!refused)
            ok = MemoryCredentialStore::getItem(call.service, call.item, &secret);
        _armed = armed;
        call.answer.deliver(ok, secret);
    }

private:
    struct Call
    {
        std::string what;
        std::string service;
        std::string item;
        std::string secret;
        PendingAnswer answer;
    };

    std::deque<Call> _calls;
    bool _armed = false;
    int _blockingCalls = 0;
    bool _declinedByPerson = false;
};

} // namespace testing
} // namespace tolvarun
