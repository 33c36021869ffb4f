/*
 * Stands in for a script engine by copying what it needs out of each notice into a list owned by
 * the test, then returning the fixed answer. The copy matters because the notice arrives as an
 * untyped pointer whose payload depends on its type. The remaining overrides do nothing or return
 * false.
 */
#pragma once

#include <vector>

#include "base/ScriptSupport.h"

namespace kiln {
namespace testing {

// A script engine of a chosen type that records the kind and the action of
// every notice and answers each with a fixed result.
class RecordingScriptEngine : public ScriptEngineProtocol
{
public:
    struct Notice
    {
        // The object is a bare pointer, recorded for comparison and not retained.
        int type;
        void* object;
        int action;
    };

    RecordingScriptEngine(int scriptType, int answer, std::vector<Notice>* notices)
        : _scriptType(scriptType), _answer(answer), _notices(notices)
    {
    }

    int reportScriptType() override { return _scriptType; }
    void dropScriptObject(Ref*) override {}
    void dropScriptHandler(int) override {}
    int deliverNotice(void* notice) override
    {
        auto* scriptNotice = static_cast<ScriptNotice*>(notice);
        // Kinds other than the two below are still recorded, with a null object and action -1.
        Notice recorded{scriptNotice->type, nullptr, -1};
        if (scriptNotice->type == kNodeEvent)
        {
            auto* data = static_cast<BasicScriptData*>(scriptNotice->data);
            recorded.object = data->nativeObject;
            // For a node event the action is an int behind an untyped pointer; its value is
            // copied, not its address.
            recorded.action = *static_cast<int*>(data->value);
        }
        else if (scriptNotice->type == kScriptActionEvent)
        {
            auto* data = static_cast<ActionObjectScriptData*>(scriptNotice->data);
            recorded.object = data->nativeObject;
            recorded.action = *data->eventType;
        }
        _notices->push_back(recorded);
        return _answer;
    }
    bool checkAssert(const char*) override { return false; }
    void setScriptCallFlag(bool) override {}
    bool hasScriptCallFlag() override { return false; }

private:
    int _scriptType;
    int _answer;
    // Not owned, and written to without a null check, so the list must outlive the engine.
    std::vector<Notice>* _notices;
};

} // namespace testing
} // namespace kiln
