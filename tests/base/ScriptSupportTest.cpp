/*
 * Installs a recording engine in the ScriptEngineManager singleton and checks which notices reach
 * it from the static hooks and from script functions run by a Scheduler. The engine flattens each
 * notice into a Delivered and appends it to vectors owned by the fixture, next to the handlers it
 * was told to drop. The singleton is destroyed before and after each test, so a test that installs
 * nothing sees no engine. Handler entries live in the autorelease pool, so the tests clear it
 * before they look at the dropped handlers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/PoolManager.h"
#include "base/Scheduler.h"
#include "base/ScriptSupport.h"

using kiln::ScriptEngineManager;

namespace {

// Holds what was read out of a notice, so that no check has to follow the notice's data pointer
// after the hook has returned. An action of -1 marks a type that was not decoded.
struct Delivered
{
    int type;
    // Stays null for schedule events, which carry a handler and no object.
    void* object;
    // The node, component or action event; for schedule events, the handler.
    int action;
    float elapse;
};

// An engine that records every notice and answers with a fixed result.
class RecordingEngine : public kiln::ScriptEngineProtocol
{
public:
    // Borrows both vectors, so they must outlive the engine.
    RecordingEngine(int answer, std::vector<Delivered>* notices, std::vector<int>* droppedHandlers)
        : _answer(answer), _notices(notices), _droppedHandlers(droppedHandlers)
    {
    }
    int reportScriptType() override { return kiln::kScriptTypeJavascript; }
    void dropScriptObject(kiln::Ref*) override {}
    void dropScriptHandler(int handler) override { _droppedHandlers->push_back(handler); }
    // The type decides which record the untyped data pointer is cast to, and nothing checks the
    // cast. Each case must therefore name the same record that the sender fills in for that type.
    int deliverNotice(void* notice) override
    {
        auto* scriptNotice = static_cast<kiln::ScriptNotice*>(notice);
        Delivered delivered{scriptNotice->type, nullptr, -1, 0.0f};
        switch (scriptNotice->type)
        {
        case kiln::kNodeEvent:
        // Both kinds send a BasicScriptData whose value points to an int with the event.
        case kiln::kComponentEvent: {
            auto* data = static_cast<kiln::BasicScriptData*>(scriptNotice->data);
            delivered.object = data->nativeObject;
            delivered.action = *static_cast<int*>(data->value);
            break;
        }
        case kiln::kScriptActionEvent: {
            auto* data = static_cast<kiln::ActionObjectScriptData*>(scriptNotice->data);
            delivered.object = data->nativeObject;
            delivered.action = *data->eventType;
            break;
        }
        case kiln::kScheduleEvent: {
            auto* data = static_cast<kiln::SchedulerScriptData*>(scriptNotice->data);
            delivered.action = data->handler;
            delivered.elapse = data->elapse;
            break;
        }
        default:
            break;
        }
        _notices->push_back(delivered);
        // The hooks turn this into their own result: an engine built with 1 makes them answer
        // true.
        return _answer;
    }
    bool checkAssert(const char*) override { return true; }
    void setScriptCallFlag(bool flag) override { callFlag = flag; }
    bool hasScriptCallFlag() override { return callFlag; }

    bool callFlag = false;

private:
    int _answer;
    std::vector<Delivered>* _notices;
    std::vector<int>* _droppedHandlers;
};

class ScriptSupport : public ::testing::Test
{
protected:
    void SetUp() override { ScriptEngineManager::destroyInstance(); }
    // Destroys the manager while the vectors the engine writes to still exist; fixture members go
    // away after TearDown.
    void TearDown() override { ScriptEngineManager::destroyInstance(); }

    // Returns the engine so that a test can set or read its call flag directly.
    RecordingEngine* install(int answer)
    {
        auto* engine = new RecordingEngine(answer, &notices, &droppedHandlers);
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        return engine;
    }

    std::vector<Delivered> notices;
    std::vector<int> droppedHandlers;
    // Lends its address to stand for a node or an action.
    int someObject = 0;
};

} // namespace

TEST_F(ScriptSupport, everyHookAnswersFalseWithoutAnEngine)
{
    // An int posing as a node works only as long as the hooks pass the pointer on without reading
    // through it.
    auto* node = reinterpret_cast<kiln::Node*>(&someObject);
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventToJS(node, kiln::kNodeOnEnter));
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventToJSExtended(node, kiln::kNodeOnExit));
    ScriptEngineManager::sendNodeEventToLua(node, kiln::kNodeOnCleanup);
    EXPECT_FALSE(ScriptEngineManager::sendActionEventToJS(nullptr, kiln::kActionUpdate, nullptr));
    EXPECT_FALSE(ScriptEngineManager::sendComponentEventToJS(nullptr, kiln::kComponentOnAdd));
    EXPECT_FALSE(kiln::kl_assert_script_compatible("message"));
    EXPECT_EQ(ScriptEngineManager::currentScriptType(), kiln::kScriptTypeNone);
    // Asking for the type never creates the manager.
    EXPECT_EQ(ScriptEngineManager::getInstanceIfCreated(), nullptr);

    // The manager now exists but has no engine, a separate path to the same answer. It has to come
    // after the check above, which expects no manager.
    ScriptEngineManager::getInstance();
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventToJS(node, kiln::kNodeOnEnter));
}

TEST_F(ScriptSupport, hooksDeliverTheirRecordsToAnInstalledEngine)
{
    install(1);
    auto* node = reinterpret_cast<kiln::Node*>(&someObject);
    EXPECT_TRUE(ScriptEngineManager::sendNodeEventToJS(node, kiln::kNodeOnExitTransitionDidStart));
    // This hook has no result to check, and it reaches the engine even though that engine reports
    // the JavaScript type.
    ScriptEngineManager::sendNodeEventToLua(node, kiln::kNodeOnCleanup);
    auto* action = reinterpret_cast<kiln::Action*>(&someObject);
    EXPECT_TRUE(ScriptEngineManager::sendActionEventToJS(action, kiln::kActionUpdate, nullptr));
    EXPECT_TRUE(kiln::kl_assert_script_compatible("message"));
    EXPECT_EQ(ScriptEngineManager::currentScriptType(), kiln::kScriptTypeJavascript);

    // Two node notices and one action notice: the assert and the type query send none. Fatal,
    // since the lines below index the vector.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].type, kiln::kNodeEvent);
    EXPECT_EQ(notices[0].object, &someObject);
    EXPECT_EQ(notices[0].action, kiln::kNodeOnExitTransitionDidStart);
    EXPECT_EQ(notices[1].action, kiln::kNodeOnCleanup);
    EXPECT_EQ(notices[2].type, kiln::kScriptActionEvent);
    EXPECT_EQ(notices[2].action, kiln::kActionUpdate);
}

TEST_F(ScriptSupport, scriptCallFlagSuppressesTheEcho)
{
    RecordingEngine* engine = install(1);
    auto* node = reinterpret_cast<kiln::Node*>(&someObject);

    // A set flag means the call came from script, so the hooks must not send it back there.
    engine->callFlag = true;
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventToJSExtended(node, kiln::kNodeOnEnter));
    EXPECT_TRUE(engine->callFlag) << "the extended form leaves the flag set";
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventToJS(node, kiln::kNodeOnEnter));
    EXPECT_FALSE(engine->callFlag) << "the plain form resets it";
    // The plain form has just cleared the flag, so it must be set again for the component hook.
    engine->callFlag = true;
    EXPECT_FALSE(ScriptEngineManager::sendComponentEventToJS(nullptr, kiln::kComponentOnAdd));
    EXPECT_FALSE(engine->callFlag);
    EXPECT_TRUE(notices.empty());

    // The flag is clear now, so the same hook delivers, even for a null component.
    EXPECT_TRUE(ScriptEngineManager::sendComponentEventToJS(nullptr, kiln::kComponentOnRemove));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].type, kiln::kComponentEvent);
    EXPECT_EQ(notices[0].action, kiln::kComponentOnRemove);
}

TEST_F(ScriptSupport, handlerEntriesNumberUpwardsAndDropTheirHandler)
{
    // Without an engine there would be nobody to record the dropped handlers.
    install(0);
    kiln::ScriptHandlerEntry* first = kiln::ScriptHandlerEntry::create(11);
    kiln::ScriptHandlerEntry* second = kiln::ScriptHandlerEntry::create(0);
    // Compares the two ids with each other, as earlier entries may have moved the counter on from
    // its start.
    EXPECT_EQ(second->getEntryId(), first->getEntryId() + 1);
    kiln::TouchScriptHandlerEntry* touch = kiln::TouchScriptHandlerEntry::create(12, true, 3, true);
    EXPECT_TRUE(touch->isMultiTouches());
    EXPECT_EQ(touch->getPriority(), 3);
    EXPECT_TRUE(touch->getSwallowsTouches());
    // Releases the entries, which then hand their handlers to the engine. The three pointers must
    // not be used after this.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    // A handler of 0 stands for none and is not dropped.
    EXPECT_EQ(droppedHandlers, (std::vector<int>{11, 12}));
}

TEST_F(ScriptSupport, scriptFunctionsFireOncePerUpdateUntilUnscheduled)
{
    install(1);
    {
        // The inner scope ends the scheduler, and with it any hold it has on the entry, before the
        // pool is cleared and the dropped handler is checked.
        kiln::Scheduler scheduler;
        int id = scheduler.scheduleScriptFunc(42, 0.1f, false);
        EXPECT_GT(id, 0);
        scheduler.update(0.0f); // starts the clock
        // An ordinary timer would fire three times for 0.35 at an interval of 0.1. A script
        // function fires once and reports the interval, so two such updates give two notices.
        scheduler.update(0.35f);
        scheduler.update(0.35f);
        ASSERT_EQ(notices.size(), 2u);
        EXPECT_EQ(notices[0].type, kiln::kScheduleEvent);
        EXPECT_EQ(notices[0].action, 42);
        EXPECT_FLOAT_EQ(notices[0].elapse, 0.1f);

        // Ids are handed out as int but taken back as unsigned, so the check for a positive id
        // above matters here.
        scheduler.unscheduleScriptEntry(static_cast<unsigned int>(id));
        scheduler.update(0.35f);
        EXPECT_EQ(notices.size(), 2u);
    }
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(droppedHandlers, (std::vector<int>{42}));
}
