/*
 * Checks actions that take effect in a single step: callbacks, visibility, placing, flipping and
 * removing a node. Most tests start an action on a node, step it once with no time passing and
 * look at the node or at what a callback received. Clones and reverses go through the same path,
 * which shows what they carry over. Reference counts are compared where an action has to keep its
 * target or object alive. The sprite flips need a texture and so use a graphics fixture.
 */
#include <gtest/gtest.h>

#include <vector>

#include "2d/ActionManager.h"
#include "2d/CallFunc.h"
#include "2d/CallFuncN.h"
#include "2d/FlipX.h"
#include "2d/FlipY.h"
#include "2d/Hide.h"
#include "2d/MoveBy.h"
#include "2d/Node.h"
#include "2d/Place.h"
#include "2d/RemoveSelf.h"
#include "2d/Sequence.h"
#include "2d/Show.h"
#include "2d/Sprite.h"
#include "2d/SpriteGLFixture.h"
#include "2d/ToggleVisibility.h"
#include "2d/__CCCallFuncND.h"
#include "2d/__CCCallFuncO.h"
#include "base/Director.h"
#include "base/PoolManager.h"
#include "support/RecordingActions.h"
#include "support/ActionTestFixture.h"

using kiln::ActionInstant;
using kiln::Node;
using kiln::Ref;
using kiln::Vec2;
using kiln::testing::RecordingInterval;

namespace {

class InstantActions : public kiln::testing::ActionTestFixture
{
};

// A selector target that counts what its member callbacks receive.
class Receiver : public Ref
{
public:
    void hit() { ++hits; }
    void hitNode(Node* node) { nodes.push_back(node); }
    void hitNodeAndData(Node* node, void* data)
    {
        nodes.push_back(node);
        data_ = data;
    }
    void hitObject(Ref* object) { objects.push_back(object); }

    int hits = 0;
    std::vector<Node*> nodes;
    std::vector<Ref*> objects;
    void* data_ = nullptr;
};

class GLInstantActions : public kiln::testing::SpriteGLFixture
{
};

} // namespace

// A node is removed by an action running on it, while a second action of the same node still waits
// for its turn in that frame.
TEST_F(InstantActions, removeSelfAtTheEndOfAMoveRemovesAndCleansUpTheNode)
{
    Node* parent = Node::create();
    parent->onEnter();
    Node* child = Node::create();
    // Removal drops the parent's reference, and the checks after it still read the child, so the
    // test holds its own until the end.
    child->retain();
    parent->addChild(child);
    RecordingInterval* other = RecordingInterval::create(10.0f, nullptr, "");
    child->runAction(
        kiln::Sequence::create(kiln::MoveBy::create(1.0f, Vec2(100, 0)), kiln::RemoveSelf::create(true), nullptr));
    child->runAction(other);

    // The frame of zero length takes up the first step, which counts no time; the two half seconds
    // then bring the move to exactly 1.
    frames({0.0f, 0.5f});
    EXPECT_EQ(child->getParent(), parent);
    frames({0.5f});
    EXPECT_EQ(child->getParent(), nullptr) << "removed in the frame the move ends";
    EXPECT_FLOAT_EQ(child->getPositionX(), 100.0f);
    EXPECT_EQ(child->getNumberOfRunningActions(), 0) << "cleaned up";
    frames({0.5f});
    // The two updates come from the first two frames. In the third, the sequence was added earlier
    // and so runs first, and its cleanup drops this action before its turn.
    EXPECT_EQ(other->updates.size(), 2u);

    parent->onExit();
    child->release();
}

// Follows the receiver's count: 1 from the test, 2 with the action, 3 with the clone and 4 with
// the reverse, then back to 1.
TEST_F(InstantActions, callFuncWithATargetKeepsItAndItsCloneSharesIt)
{
    auto* receiver = new Receiver();
    {
        // A pool of its own limits the actions' lives to this block, so their release can be seen
        // right after it.
        kiln::AutoreleasePool pool;
        kiln::CallFunc* action = kiln::CallFunc::create(receiver, KL_CALLFUNC_SELECTOR(Receiver::hit));
        EXPECT_EQ(receiver->getReferenceCount(), 2u);
        action->execute();
        kiln::CallFunc* copy = action->clone();
        EXPECT_EQ(copy->getTargetCallback(), receiver);
        copy->execute();
        // The reverse of a callback calls the same callback again, which makes the third hit.
        action->reverse()->execute();
        EXPECT_EQ(receiver->hits, 3);
        EXPECT_EQ(receiver->getReferenceCount(), 4u);
    }
    EXPECT_EQ(receiver->getReferenceCount(), 1u) << "released with the actions";
    receiver->release();

    // An empty function or a null target makes execute do nothing.
    kiln::CallFunc::create(std::function<void()>())->execute();
    kiln::CallFunc::create(nullptr, KL_CALLFUNC_SELECTOR(Receiver::hit))->execute();
}

// Each action runs once itself and once as a clone, so the receiver sees the node four times,
// twice from each of its two node callbacks, and the function and object callbacks are reached
// twice.
TEST_F(InstantActions, callbacksWithNodeDataAndObjectGetWhatTheyWereGiven)
{
    Node* node = Node::create();
    auto* receiver = new Receiver();
    int data = 0;
    Ref* object = Node::create();
    std::vector<Node*> fromFunction;

    std::vector<ActionInstant*> actions = {
        kiln::CallFuncN::create(receiver, KL_CALLFUNCN_SELECTOR(Receiver::hitNode)),
        kiln::CallFuncN::create([&fromFunction](Node* target) { fromFunction.push_back(target); }),
        kiln::__CCCallFuncND::create(receiver, KL_CALLFUNCND_SELECTOR(Receiver::hitNodeAndData), &data),
        kiln::__CCCallFuncO::create(receiver, KL_CALLFUNCO_SELECTOR(Receiver::hitObject), object),
    };
    // One reference is the pool's and the other belongs to the action that was given the object.
    EXPECT_EQ(object->getReferenceCount(), 2u) << "the object is retained";
    for (ActionInstant* action : actions)
    {
        action->startWithTarget(node);
        action->step(0.0f);
        ActionInstant* copy = static_cast<ActionInstant*>(action->clone());
        copy->startWithTarget(node);
        copy->step(0.0f);
    }
    EXPECT_EQ(receiver->nodes, (std::vector<Node*>{node, node, node, node}));
    EXPECT_EQ(fromFunction, (std::vector<Node*>{node, node}));
    EXPECT_EQ(receiver->data_, &data);
    EXPECT_EQ(receiver->objects, (std::vector<Ref*>{object, object}));

    // Destroys the actions first, which drops their references to the receiver, so the release
    // below is the last one.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    receiver->release();
}

// The steps build on each other, since one node passes through them all: each result depends on
// the visibility left by the action before.
TEST_F(InstantActions, visibilityActionsAndTheirReverses)
{
    Node* node = Node::create();
    auto act = [node](kiln::Action* action) {
        action->startWithTarget(node);
        action->step(0.0f);
        return node->isVisible();
    };
    EXPECT_FALSE(act(kiln::Hide::create()));
    EXPECT_TRUE(act(kiln::Show::create()));
    EXPECT_FALSE(act(kiln::ToggleVisibility::create()));
    EXPECT_TRUE(act(kiln::ToggleVisibility::create())) << "toggled twice: back to the first visibility";
    EXPECT_FALSE(act(kiln::Show::create()->reverse()));
    EXPECT_TRUE(act(kiln::Hide::create()->reverse()));

    node->setPosition(5, 5);
    // Placing leaves visibility alone, so true here is simply the state left by the reversed hide.
    EXPECT_TRUE(act(kiln::Place::create(Vec2(30, 40))->reverse()));
    EXPECT_EQ(node->getPosition(), Vec2(30, 40)) << "a place reversed places at the same position";
}

// The flips accept a plain node as target and leave it alone, so the test mainly checks that
// starting and stepping them is harmless.
TEST_F(InstantActions, flipsOnANodeThatIsNotASpriteDoNothing)
{
    Node* node = Node::create();
    for (kiln::Action* action : {static_cast<kiln::Action*>(kiln::FlipX::create(true)),
                                 static_cast<kiln::Action*>(kiln::FlipY::create(true))})
    {
        action->startWithTarget(node);
        action->step(0.0f);
    }
    EXPECT_TRUE(node->isVisible());
}

TEST_F(GLInstantActions, flipsMirrorASpriteAndReverseToTheOtherFlag)
{
    kiln::Sprite* sprite = kiln::Sprite::createWithTexture(solidTexture(4, 4, kiln::Color4B::WHITE));
    ASSERT_NE(sprite, nullptr);
    kiln::FlipX* flipX = kiln::FlipX::create(true);
    kiln::FlipY* flipY = kiln::FlipY::create(true);
    for (kiln::Action* action : {static_cast<kiln::Action*>(flipX), static_cast<kiln::Action*>(flipY)})
    {
        action->startWithTarget(sprite);
        action->step(0.0f);
    }
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_TRUE(sprite->isFlippedY());

    // One flip is reversed directly and the other through a clone. The clone has to copy the flag:
    // only from true does its reverse become false and undo the flip.
    for (kiln::Action* action : {static_cast<kiln::Action*>(flipX->reverse()),
                                 static_cast<kiln::Action*>(flipY->clone()->reverse())})
    {
        action->startWithTarget(sprite);
        action->step(0.0f);
    }
    EXPECT_FALSE(sprite->isFlippedX());
    EXPECT_FALSE(sprite->isFlippedY());
}
