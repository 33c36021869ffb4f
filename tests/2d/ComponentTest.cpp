/*
 * Attaches components to nodes, drives the scheduler by hand and checks which callbacks arrive, in
 * what order and how often. The logging component writes its calls, including its destruction, to
 * a vector in the fixture, so the log shows both lifecycle and lifetime. Many tests clear the
 * autorelease pool on purpose: after that the node is the sole owner of its components, and a
 * removal that drops the last reference shows up as a "destroyed" entry. The last test replaces
 * the log with a script engine that records the event codes it is sent.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "2d/Component.h"
#include "2d/ComponentContainer.h"
#include "2d/Node.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "base/Scheduler.h"
#include "base/ScriptSupport.h"

using kiln::Component;
using kiln::Director;
using kiln::Node;

namespace {

// A component that logs every call it receives as "<name> <call>" and can
// run a hook from its update.
class LoggingComponent : public Component
{
public:
    // The component keeps the log pointer without owning the vector, so the log has to outlive it.
    // The result is autoreleased and stays alive past a pool clear only if a node or the test
    // retains it.
    static LoggingComponent* create(std::vector<std::string>* log, const std::string& name)
    {
        auto* component = new LoggingComponent(log);
        component->init();
        component->setName(name);
        component->autorelease();
        return component;
    }

    // The base part still exists while this body runs, so the name can still be read for the
    // entry.
    ~LoggingComponent() override { record("destroyed"); }

    void update(float delta) override
    {
        record("update");
        lastDelta = delta;
        // Runs last because the hook may remove this component from its node. The log entry and
        // lastDelta are already written by then.
        if (onUpdate)
            onUpdate();
    }
    void onEnter() override { record("enter"); }
    void onExit() override { record("exit"); }
    void onAdd() override { record("add"); }
    void onRemove() override { record("remove"); }

    std::function<void()> onUpdate;
    float lastDelta = 0.0f;

private:
    explicit LoggingComponent(std::vector<std::string>* log) : _log(log) {}

    void record(const std::string& call) { _log->push_back(getName() + " " + call); }

    std::vector<std::string>* _log;
};

class Components : public ::testing::Test
{
protected:
    // Clearing the pool here destroys leftover components while the log they write to still
    // exists, since the fixture's members go after TearDown. The director is destroyed last, so it
    // is still there while nodes are being freed.
    void TearDown() override
    {
        kiln::PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
    }

    // One call stands for one frame. The scheduler is driven directly, so no main loop or clock
    // affects the results.
    void step(float dt) { Director::getInstance()->getScheduler()->update(dt); }

    // Compares whole entries, so "a update" does not match "aa update".
    int count(const std::string& entry) const
    {
        int n = 0;
        for (const std::string& e : log)
            n += e == entry ? 1 : 0;
        return n;
    }

    std::vector<std::string> log;
};

// Records the component events a script engine receives.
class ComponentEventEngine : public kiln::ScriptEngineProtocol
{
public:
    explicit ComponentEventEngine(std::vector<int>* actions) : _actions(actions) {}

    int reportScriptType() override { return kiln::kScriptTypeJavascript; }
    void dropScriptObject(kiln::Ref*) override {}
    void dropScriptHandler(int) override {}
    // The notice arrives untyped, and its type must be checked before the data is cast. For a
    // component event the value points to an int with the action code, which is copied into the
    // vector.
    int deliverNotice(void* notice) override
    {
        auto* scriptNotice = static_cast<kiln::ScriptNotice*>(notice);
        if (scriptNotice->type == kiln::kComponentEvent)
        {
            auto* data = static_cast<kiln::BasicScriptData*>(scriptNotice->data);
            _actions->push_back(*static_cast<int*>(data->value));
        }
        return 0;
    }
    bool checkAssert(const char*) override { return false; }
    void setScriptCallFlag(bool) override {}
    bool hasScriptCallFlag() override { return false; }

private:
    std::vector<int>* _actions;
};

} // namespace

TEST_F(Components, newComponentIsEnabledUnnamedAndUnowned)
{
    Component* component = Component::create();
    ASSERT_NE(component, nullptr);
    EXPECT_TRUE(component->isEnabled());
    EXPECT_EQ(component->getName(), "");
    EXPECT_EQ(component->getOwner(), nullptr);
    // The base component accepts a null argument and reports success.
    EXPECT_TRUE(component->serialize(nullptr));
}

TEST_F(Components, secondComponentOfTheSameNameIsRefused)
{
    Node* node = Node::create();
    auto* first = LoggingComponent::create(&log, "twin");
    auto* second = LoggingComponent::create(&log, "twin");
    EXPECT_TRUE(node->addComponent(first));
    EXPECT_FALSE(node->addComponent(second));
    EXPECT_FALSE(node->addComponent(nullptr));
    EXPECT_EQ(node->getComponent("twin"), first);
    EXPECT_EQ(first->getOwner(), node);
    EXPECT_EQ(second->getOwner(), nullptr);
    // The one reference belongs to the pool. A refused component must not be retained, or it would
    // leak.
    EXPECT_EQ(second->getReferenceCount(), 1u) << "not retained";
    // The single entry also shows that neither the refused component nor the null led to a
    // callback.
    EXPECT_EQ(log, std::vector<std::string>{"twin add"});
}

TEST_F(Components, removingByComponentRemovesWhateverHoldsItsName)
{
    Node* node = Node::create();
    node->retain();
    auto* attached = LoggingComponent::create(&log, "body");
    auto* lookalike = LoggingComponent::create(&log, "body");
    lookalike->retain();
    node->addComponent(attached);
    // After the clear below, the node and the test hold one reference each, so a count of 1 later
    // shows that the node gave up its own.
    attached->retain();
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    log.clear();

    // The lookalike was not added to the node, yet the call succeeds: the lookup goes by name, so
    // it is the attached component that leaves.
    EXPECT_TRUE(node->removeComponent(lookalike));
    EXPECT_EQ(log, std::vector<std::string>{"body remove"});
    EXPECT_EQ(attached->getOwner(), nullptr);
    EXPECT_EQ(attached->getReferenceCount(), 1u);
    EXPECT_EQ(node->getComponent("body"), nullptr);
    EXPECT_FALSE(node->removeComponent("body"));
    attached->release();
    lookalike->release();
    node->release();
}

TEST_F(Components, nodeWithoutComponentsAnswersEmpty)
{
    Node* node = Node::create();
    auto* component = LoggingComponent::create(&log, "x");
    EXPECT_EQ(node->getComponent("x"), nullptr);
    EXPECT_FALSE(node->removeComponent("x"));
    EXPECT_FALSE(node->removeComponent(component));
    // With nothing attached this has to do nothing. The component stays alive in the pool, so even
    // a "destroyed" entry would be wrong here.
    node->removeAllComponents();
    EXPECT_TRUE(log.empty());
}

TEST_F(Components, removeAllReleasesEveryComponentAndStopsTheOwnersUpdate)
{
    // Counts the updates the owner itself receives and passes them on, so that Node::update still
    // does its work.
    struct Counting : Node
    {
        int updates = 0;
        void update(float delta) override
        {
            ++updates;
            Node::update(delta);
        }
    };
    // Created without autorelease, so the test owns the single reference and the pool clear below
    // does not touch the node.
    auto* node = new Counting();
    node->onEnter();
    node->addComponent(LoggingComponent::create(&log, "a"));
    node->addComponent(LoggingComponent::create(&log, "b"));
    // Leaves the node as the only holder of the components, so removing them must also destroy
    // them.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    step(0.1f);
    EXPECT_EQ(node->updates, 1);
    log.clear();

    node->removeAllComponents();
    EXPECT_EQ(count("a remove"), 1);
    EXPECT_EQ(count("b remove"), 1);
    EXPECT_EQ(count("a destroyed"), 1);
    EXPECT_EQ(count("b destroyed"), 1);
    step(0.1f);
    // The count stays at 1 after a second frame, which shows that a node without components is no
    // longer scheduled.
    EXPECT_EQ(node->updates, 1);
    node->onExit();
    node->release();
}

TEST_F(Components, addingAComponentMakesTheNodeUpdateEveryFrame)
{
    Node* node = Node::create();
    auto* component = LoggingComponent::create(&log, "c");
    node->addComponent(component);
    // The node has not been entered, so its update is registered but paused.
    step(0.1f);
    EXPECT_EQ(count("c update"), 0) << "waits while the node is not running";

    node->onEnter();
    step(0.25f);
    step(0.25f);
    EXPECT_EQ(count("c update"), 2);
    EXPECT_FLOAT_EQ(component->lastDelta, 0.25f);
    node->onExit();
    step(0.25f);
    // Leaving pauses the update again, so the third step after entering adds nothing.
    EXPECT_EQ(count("c update"), 2);
}

TEST_F(Components, componentsFollowTheNodesLifecycleAndGoWithIt)
{
    Node* parent = Node::create();
    parent->retain();
    parent->onEnter();
    Node* node = Node::create();
    node->addComponent(LoggingComponent::create(&log, "c"));
    parent->addChild(node);
    // This brings only the exit. The pool still holds the node, so "remove" and "destroyed" follow
    // when the clear frees it.
    parent->removeChild(node);
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(log, (std::vector<std::string>{"c add", "c enter", "c exit", "c remove", "c destroyed"}));
    parent->onExit();
    parent->release();
}

TEST_F(Components, ownerSurvivesAnUpdateThatRemovesItFromItsParent)
{
    Node* parent = Node::create();
    parent->retain();
    parent->onEnter();
    Node* node = Node::create();
    parent->addChild(node);
    auto* component = LoggingComponent::create(&log, "leaver");
    node->addComponent(component);
    bool ownerAliveAfterRemoval = false;
    component->onUpdate = [&] {
        // Drops the parent's reference, the last one from outside. The node must be kept alive for
        // the rest of the update, or it and this component would be freed while their own code is
        // running.
        node->removeFromParent();
        ownerAliveAfterRemoval = node->getReferenceCount() > 0 && component->getOwner() == node;
    };
    kiln::PoolManager::getInstance()->getCurrentPool()->clear(); // the parent holds the node alone
    EXPECT_EQ(node->getReferenceCount(), 1u);
    step(0.1f);
    EXPECT_TRUE(ownerAliveAfterRemoval);
    // Destruction is only put off, not lost: it has happened by the time the step returns.
    EXPECT_EQ(count("leaver destroyed"), 1) << "the node went once the update was over";
    parent->onExit();
    parent->release();
}

TEST_F(Components, updatesThatRemoveComponentsDoNotBreakTheWalk)
{
    // Whichever runs first removes itself and the other, so exactly one
    // update runs, and both are removed.
    Node* node = Node::create();
    node->retain();
    node->onEnter();
    auto* a = LoggingComponent::create(&log, "a");
    auto* b = LoggingComponent::create(&log, "b");
    auto removeBoth = [node] {
        node->removeComponent("a");
        node->removeComponent("b");
    };
    a->onUpdate = removeBoth;
    b->onUpdate = removeBoth;
    node->addComponent(a);
    node->addComponent(b);
    // From here the node alone holds the components, so the removals made during the walk lead to
    // real destruction.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    log.clear();

    step(0.1f);
    // The sum is checked because the order in which the two are visited is left open.
    EXPECT_EQ(count("a update") + count("b update"), 1);
    EXPECT_EQ(count("a remove"), 1);
    EXPECT_EQ(count("b remove"), 1);
    EXPECT_EQ(count("a destroyed"), 1);
    EXPECT_EQ(count("b destroyed"), 1);
    node->onExit();
    node->release();
}

TEST_F(Components, containerWalksEveryComponentEnabledOrNot)
{
    Node* node = Node::create();
    // Used directly, without going through the node, so calls reach it only when the test makes
    // them.
    kiln::ComponentContainer container(node);
    EXPECT_TRUE(container.isEmpty());
    container.visit(0.1f);
    auto* on = LoggingComponent::create(&log, "on");
    auto* off = LoggingComponent::create(&log, "off");
    off->setEnabled(false);
    EXPECT_TRUE(container.add(on));
    EXPECT_TRUE(container.add(off));
    container.onEnter();
    container.visit(0.1f);
    container.onExit();
    EXPECT_EQ(count("on update"), 1);
    // The disabled component gets the same calls as the enabled one. Code that must rest while
    // disabled has to check the flag itself.
    EXPECT_EQ(count("off update"), 1);
    EXPECT_EQ(count("off enter"), 1);
    EXPECT_EQ(count("on exit"), 1);
    EXPECT_FALSE(container.remove(std::string("none")));
    container.removeAll();
    EXPECT_TRUE(container.isEmpty());
}

TEST_F(Components, lifecycleCallsReachAJavaScriptEngineOnly)
{
    std::vector<int> actions;
    // The engine has to be in place before the component is created: the component made now
    // reports its events, while the one made after removeScriptEngine does not, even though an
    // engine is present again later.
    kiln::ScriptEngineManager::getInstance()->setScriptEngine(new ComponentEventEngine(&actions));
    Component* scripted = Component::create();
    scripted->setName("scripted");
    kiln::ScriptEngineManager::getInstance()->removeScriptEngine();
    Component* plain = Component::create();
    plain->setName("plain");
    kiln::ScriptEngineManager::getInstance()->setScriptEngine(new ComponentEventEngine(&actions));

    Node* node = Node::create();
    for (Component* component : {scripted, plain})
    {
        node->addComponent(component);
        node->onEnter();
        // Called directly rather than through the scheduler, so each component gets exactly one
        // update.
        component->update(0.1f);
        node->onExit();
        node->removeComponent(component);
    }
    // Five codes in lifecycle order, all from the scripted component. Had the plain one reported
    // too, there would be ten.
    EXPECT_EQ(actions, (std::vector<int>{kiln::kComponentOnAdd, kiln::kComponentOnEnter, kiln::kComponentOnUpdate,
                                         kiln::kComponentOnExit, kiln::kComponentOnRemove}));
    // The engine holds a pointer to the local vector, so it has to go before the function returns.
    kiln::ScriptEngineManager::destroyInstance();
}
