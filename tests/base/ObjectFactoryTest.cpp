/*
 * Checks how objects are created by name from records in a process-wide registry. Constructing a
 * TInfo record registers its name and creator, and createObject() then looks the name up and runs
 * the creator. The registry outlives each test, so what one test registers, or merely asks for,
 * remains for the rest of the run.
 */
#include <gtest/gtest.h>

#include "2d/Node.h"
#include "base/Director.h"
#include "base/ObjectFactory.h"
#include "base/PoolManager.h"
#include "base/Ref.h"
#include "support/TestDirector.h"

using kiln::ObjectFactory;
using kiln::Ref;

namespace {

struct Made : Ref
{
    explicit Made(int kind)
        : kind(kind)
    {
    }
    // Tells which creator ran. The values used start at 1, which leaves 0 free to mean that no
    // such object was made.
    int kind;
};

Ref* makeFirst()
{
    return new Made(1);
}

Ref* makeSecond()
{
    return new Made(2);
}

// Registered at program start, as the engine's classes register.
const ObjectFactory::TInfo s_staticRecord("ObjectFactoryTest.Static", &makeFirst);

class ObjectFactoryTest : public ::testing::Test
{
protected:
    // The registry lives until the process ends; each test uses its own names.
    ObjectFactory* factory = ObjectFactory::getInstance();

    // Takes over the reference that the creator returned and releases it, so the pointer must not
    // be used afterwards. The kind is read first because the release may destroy the object. Null
    // or an object of another class gives 0.
    static int kindOf(Ref* object)
    {
        auto* made = dynamic_cast<Made*>(object);
        int kind = made ? made->kind : 0;
        if (object)
            object->release();
        return kind;
    }
};

} // namespace

TEST_F(ObjectFactoryTest, staticRecordsRegisterAtStartAndEitherCreatorFormWorks)
{
    EXPECT_EQ(kindOf(factory->createObject("ObjectFactoryTest.Static")), 1);

    // Uses a callable wrapped in InstanceFunc, where the static record above passes a plain
    // function pointer.
    ObjectFactory::TInfo withFunction("ObjectFactoryTest.Function", ObjectFactory::InstanceFunc([] {
                                          return static_cast<Ref*>(new Made(3));
                                      }));
    EXPECT_EQ(kindOf(factory->createObject("ObjectFactoryTest.Function")), 3);
}

TEST_F(ObjectFactoryTest, firstRegistrationOfANameWins)
{
    ObjectFactory::TInfo first("ObjectFactoryTest.Twice", &makeFirst);
    ObjectFactory::TInfo second("ObjectFactoryTest.Twice", &makeSecond);
    // Kind 1 comes from makeFirst; a result of 2 would mean that the second record had replaced
    // the first.
    EXPECT_EQ(kindOf(factory->createObject("ObjectFactoryTest.Twice")), 1);
}

TEST_F(ObjectFactoryTest, unknownNameGivesNullAndBlocksALaterRegistration)
{
    // This failed lookup is itself what blocks the name, so it has to come before the
    // registration. Code that asks for a name too early cannot create it later either.
    EXPECT_EQ(factory->createObject("ObjectFactoryTest.Unknown"), nullptr);
    ObjectFactory::TInfo late("ObjectFactoryTest.Unknown", &makeFirst);
    EXPECT_EQ(factory->createObject("ObjectFactoryTest.Unknown"), nullptr);
}

TEST_F(ObjectFactoryTest, destroyedRecordLeavesTheRegistryCopy)
{
    {
        // Both records are gone at the end of this scope, yet the lookup after it must still find
        // the creator.
        ObjectFactory::TInfo scoped("ObjectFactoryTest.Scoped", &makeSecond);
        ObjectFactory::TInfo copy(scoped);
        EXPECT_EQ(copy._class, "ObjectFactoryTest.Scoped");
        EXPECT_EQ(copy._fun, &makeSecond);
    }
    EXPECT_EQ(kindOf(factory->createObject("ObjectFactoryTest.Scoped")), 2);

    ObjectFactory::TInfo empty;
    EXPECT_TRUE(empty._class.empty());
    EXPECT_EQ(empty._fun, nullptr);
    EXPECT_FALSE(empty._func);
}

// This program never names the engine's registered classes, as a program
// that only creates them from data would not; their records are kept all
// the same.
TEST_F(ObjectFactoryTest, theEnginesOwnRecordsSurviveStaticLinking)
{
    kiln::testing::TestDirector::install();
    Ref* made = factory->createObject("Layout");
    auto* node = dynamic_cast<kiln::Node*>(made);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getDescription(), "Layout");
    // The node is not released by hand as the Made objects are; the pool is emptied instead, and
    // before the Director is destroyed.
    kiln::PoolManager::getInstance()->getCurrentPool()->clear();
    kiln::Director::destroyInstance();
}
