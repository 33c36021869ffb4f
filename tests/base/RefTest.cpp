/*
 * Covers the lifetime of reference-counted objects: counting, deferred release through autorelease
 * pools, the pool manager and the notice sent to a script engine on destruction. Tracked objects
 * write their name to a log when destroyed, so the log shows both whether and in which order they
 * died. Pools and managers are shared by the whole process, so tests that use them clear or
 * destroy them to leave nothing pending for the next one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/PoolManager.h"
#include "base/Ref.h"
#include "base/ScriptSupport.h"
#include "support/TrackedRef.h"

using kiln::AutoreleasePool;
using kiln::PoolManager;
using kiln::Ref;
using kiln::testing::TrackedRef;

namespace {
void clearCurrentPool()
{
    PoolManager::getInstance()->getCurrentPool()->clear();
}
} // namespace

TEST(Ref, newObjectHasCountOneAndNextId)
{
    std::vector<std::string> log;
    auto* first = new TrackedRef(&log, "a");
    auto* second = new TrackedRef(&log, "b");
    EXPECT_EQ(first->getReferenceCount(), 1u);
    // IDs are handed out in order of construction, so no other Ref may be created between the two
    // objects.
    EXPECT_EQ(second->_ID, first->_ID + 1);
    EXPECT_EQ(first->autorelease(), first);
    // autorelease() only postpones a release; the count stays at 1 until the pool is cleared.
    EXPECT_EQ(first->getReferenceCount(), 1u);
    second->release();
    clearCurrentPool();
    // "b" was released directly and dies at once, whereas "a" has to wait for the pool.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
}

TEST(Ref, releaseAtCountOneRunsMostDerivedDestructor)
{
    std::vector<std::string> log;
    // Held through the base type on purpose: the log entry comes from the derived destructor,
    // which runs only if the destructor is virtual.
    Ref* object = new TrackedRef(&log, "derived");
    object->retain();
    object->release();
    EXPECT_EQ(object->getReferenceCount(), 1u);
    EXPECT_TRUE(log.empty());
    object->release();
    EXPECT_EQ(log, std::vector<std::string>{"derived"});
}

// The count of an object that was released once too often; the object lives
// on the stack, so a delete would be caught too.
#ifndef NDEBUG
TEST(RefDeathTest, releaseAtCountZeroAssertsInDebugBuilds)
{
    std::vector<std::string> log;
    TrackedRef object(&log, "over-released");
    object._referenceCount = 0;
    // The statement runs in a child process, so the count in this process is still the 0 set above
    // and is put back to 1 before the object leaves scope.
    EXPECT_DEATH(object.release(), "already 0");
    object._referenceCount = 1;
}
#else
TEST(Ref, releaseAtCountZeroIsLoggedAndChangesNothing)
{
    std::vector<std::string> log;
    TrackedRef object(&log, "over-released");
    object._referenceCount = 0;
    ::testing::internal::CaptureStdout();
    object.release();
    const std::string output = ::testing::internal::GetCapturedStdout();
    // The count is unsigned, so decrementing it at 0 would turn it into a huge number.
    EXPECT_EQ(object.getReferenceCount(), 0u) << "the count must not wrap";
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(output, "Ref: release of object " + std::to_string(object._ID) + " whose reference count is already 0\n");
    object._referenceCount = 1;
}
#endif

TEST(Ref, retainedAfterAutoreleaseSurvivesClear)
{
    std::vector<std::string> log;
    auto* object = new TrackedRef(&log, "kept");
    object->autorelease();
    // The count goes from 1 to 2 here, and clearing the pool takes it back to 1, which is the
    // reference released at the end.
    object->retain();
    clearCurrentPool();
    EXPECT_EQ(object->getReferenceCount(), 1u);
    EXPECT_TRUE(log.empty());
    object->release();
    EXPECT_EQ(log.size(), 1u);
}

TEST(Ref, autoreleaseTwiceOwesTwoReleases)
{
    std::vector<std::string> log;
    auto* object = new TrackedRef(&log, "twice");
    // Every autorelease needs a reference of its own. The count of 2 covers the two entries, and
    // clearing the pool brings it to 0 with a single destruction.
    object->retain();
    object->autorelease();
    object->autorelease();
    clearCurrentPool();
    EXPECT_EQ(log.size(), 1u);
}

TEST(AutoreleasePool, destructorAutoreleasingDuringClearWaitsForNextClear)
{
    std::vector<std::string> log;
    auto* first = new TrackedRef(&log, "first");
    auto* later = new TrackedRef(&log, "later");
    // Makes the destructor of the first object add another one to the pool while that pool is
    // being cleared.
    first->onDestroy = [later] { later->autorelease(); };
    first->autorelease();

    AutoreleasePool* pool = PoolManager::getInstance()->getCurrentPool();
    // Handles only the objects that were pending when it started. The late arrival is neither lost
    // nor released in the same pass, but stays in the pool for the next clear.
    pool->clear();
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    EXPECT_TRUE(pool->contains(later));
    pool->clear();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "later"}));
}

TEST(AutoreleasePool, containsUntilCleared)
{
    std::vector<std::string> log;
    auto* object = new TrackedRef(&log, "x");
    // The extra reference keeps the object alive past the clear, so the pool can be asked about a
    // valid object afterwards.
    object->retain();
    object->autorelease();
    EXPECT_TRUE(PoolManager::getInstance()->getCurrentPool()->contains(object));
    EXPECT_TRUE(PoolManager::getInstance()->isObjectInPools(object));
    clearCurrentPool();
    EXPECT_FALSE(PoolManager::getInstance()->getCurrentPool()->contains(object));
    EXPECT_FALSE(PoolManager::getInstance()->isObjectInPools(object));
    object->release();
}

TEST(AutoreleasePool, clientPoolIsCurrentUntilDestroyed)
{
    std::vector<std::string> log;
    AutoreleasePool* base = PoolManager::getInstance()->getCurrentPool();
    {
        // Becomes the current pool on construction. Its destructor releases what it holds and
        // makes the previous pool current again, so such pools nest by scope.
        AutoreleasePool inner("inner");
        EXPECT_EQ(PoolManager::getInstance()->getCurrentPool(), &inner);
        (new TrackedRef(&log, "inner object"))->autorelease();
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, std::vector<std::string>{"inner object"});
    EXPECT_EQ(PoolManager::getInstance()->getCurrentPool(), base);
}

TEST(PoolManager, destroyReleasesPendingAndStartsAfresh)
{
    std::vector<std::string> log;
    PoolManager::getInstance();
    (new TrackedRef(&log, "pending"))->autorelease();
    // Destroying the manager also releases what its pools still hold, so the pending object must
    // not simply leak.
    PoolManager::destroyInstance();
    EXPECT_EQ(log, std::vector<std::string>{"pending"});

    PoolManager* manager = PoolManager::getInstance();
    // The new manager must come with a pool already in place, because autorelease() needs a
    // current one.
    AutoreleasePool* first = manager->getCurrentPool();
    ASSERT_NE(first, nullptr);
    auto* object = new TrackedRef(&log, "fresh");
    object->autorelease();
    EXPECT_TRUE(first->contains(object));
    first->clear();
    EXPECT_EQ(log.back(), "fresh");
}

namespace {
// Stands in for a script engine: it reports a chosen type and records the objects it is told to
// drop. The vector is borrowed, so the engine must not receive notices after the vector is gone.
class RecordingEngine : public kiln::ScriptEngineProtocol
{
public:
    explicit RecordingEngine(int type, std::vector<Ref*>* dropped) : _type(type), _dropped(dropped) {}
    int reportScriptType() override { return _type; }
    void dropScriptObject(Ref* object) override { _dropped->push_back(object); }
    void dropScriptHandler(int) override {}
    int deliverNotice(void*) override { return 0; }
    bool checkAssert(const char*) override { return false; }
    void setScriptCallFlag(bool) override {}
    bool hasScriptCallFlag() override { return false; }

private:
    int _type;
    std::vector<Ref*>* _dropped;
};
} // namespace

TEST(Ref, destructorNotifiesOnlyAScriptEngineThatWantsIt)
{
    using kiln::ScriptEngineManager;
    // An earlier test may have created the manager; the first check needs it to be absent.
    ScriptEngineManager::destroyInstance();
    std::vector<std::string> log;
    (new TrackedRef(&log, "no manager"))->release();
    EXPECT_EQ(ScriptEngineManager::getInstanceIfCreated(), nullptr) << "a release must not create the manager";

    std::vector<Ref*> dropped;
    ScriptEngineManager::getInstance()->setScriptEngine(new RecordingEngine(1, &dropped));
    Ref* plain = new TrackedRef(&log, "plain");
    plain->release();
    // An engine of type 1 is told only about objects with a script ID, and this one was never
    // given one.
    EXPECT_TRUE(dropped.empty());
    Ref* scripted = new TrackedRef(&log, "scripted");
    scripted->_luaID = 7;
    scripted->release();
    // The object is already destroyed, so the recorded entry serves only as an address to compare.
    EXPECT_EQ(dropped, std::vector<Ref*>{scripted});

    // An engine of type 2 is notified even though the next object has no script ID set.
    ScriptEngineManager::getInstance()->setScriptEngine(new RecordingEngine(2, &dropped));
    Ref* javascript = new TrackedRef(&log, "js");
    javascript->release();
    EXPECT_EQ(dropped.back(), javascript);
    // Removes the engine before the local vector it writes to disappears, so objects destroyed in
    // later tests cannot reach it.
    ScriptEngineManager::destroyInstance();
}
