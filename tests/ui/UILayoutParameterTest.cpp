/*
 * Pins down how layout parameters compare, clone and copy. Margins are tested on their own first;
 * then the plain, linear and relative parameters are built with create(), filled through their
 * setters, and sent through clone() or copyProperties(). The two paths differ: a clone has the
 * class and settings of its source, while copying between kinds carries over the margin alone.
 * Objects here belong to the autorelease pool, so the test bodies release nothing themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/PoolManager.h"
#include "ui/UILayoutParameter.h"
#include "ui/UILinearLayoutParameter.h"
#include "ui/UIRelativeLayoutParameter.h"

using kiln::ui::LayoutParameter;
using kiln::ui::LinearLayoutParameter;
using kiln::ui::Margin;
using kiln::ui::RelativeLayoutParameter;

namespace {

class LayoutParameterTest : public ::testing::Test
{
protected:
    // Objects made by create() or clone() wait in the current pool; clearing it after each test
    // drops them, so pointers taken in a test body must not outlive it.
    void TearDown() override { kiln::PoolManager::getInstance()->getCurrentPool()->clear(); }
};

TEST_F(LayoutParameterTest, marginsEqualOnlyWhenAllFourFieldsCompareEqual)
{
    const Margin reference(1, 2, 3, 4);
    EXPECT_TRUE(reference.equals(Margin(1, 2, 3, 4)));
    EXPECT_TRUE(Margin().equals(Margin::ZERO));

    // NaN compares unequal to everything, so a margin with NaN in its first or last field must
    // differ too. The four cases before those change one field apiece, which would expose a
    // comparison that skips a field.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Margin differing[] = {Margin(9, 2, 3, 4), Margin(1, 9, 3, 4), Margin(1, 2, 9, 4), Margin(1, 2, 3, 9),
                                Margin(nan, 2, 3, 4), Margin(1, 2, 3, nan)};
    for (const Margin& other : differing)
        EXPECT_FALSE(reference.equals(other)) << other.left << " " << other.top << " " << other.right << " " << other.bottom;
    // The same object stands on both sides, so a shortcut that compares addresses first would fail
    // here.
    const Margin allNan(nan, nan, nan, nan);
    EXPECT_FALSE(allNan.equals(allNan));

    Margin set;
    set.setMargin(5, 6, 7, 8);
    EXPECT_EQ(set.left, 5.0f);
    EXPECT_EQ(set.top, 6.0f);
    EXPECT_EQ(set.right, 7.0f);
    EXPECT_EQ(set.bottom, 8.0f);
}

TEST_F(LayoutParameterTest, eachClassHasItsKindAndClonesIntoItsOwnClass)
{
    LayoutParameter* plain = LayoutParameter::create();
    LinearLayoutParameter* linear = LinearLayoutParameter::create();
    RelativeLayoutParameter* relative = RelativeLayoutParameter::create();
    EXPECT_EQ(plain->getLayoutType(), LayoutParameter::Type::NONE);
    EXPECT_EQ(linear->getLayoutType(), LayoutParameter::Type::LINEAR);
    EXPECT_EQ(relative->getLayoutType(), LayoutParameter::Type::RELATIVE);

    plain->setMargin(Margin(1, 2, 3, 4));
    LayoutParameter* plainCopy = plain->clone();
    ASSERT_NE(plainCopy, nullptr);
    EXPECT_NE(plainCopy, plain);
    EXPECT_TRUE(plainCopy->getMargin().equals(Margin(1, 2, 3, 4)));
    // The copy is autoreleased like anything created.
    EXPECT_EQ(plainCopy->getReferenceCount(), 1u);

    linear->setGravity(LinearLayoutParameter::LinearGravity::CENTER_HORIZONTAL);
    linear->setMargin(Margin(5, 0, 0, 0));
    // The cast yields null unless the clone really is a linear parameter, so the null check below
    // is the check of its class.
    auto* linearCopy = dynamic_cast<LinearLayoutParameter*>(linear->clone());
    ASSERT_NE(linearCopy, nullptr);
    EXPECT_EQ(linearCopy->getGravity(), LinearLayoutParameter::LinearGravity::CENTER_HORIZONTAL);
    EXPECT_EQ(linearCopy->getMargin().left, 5.0f);
}

TEST_F(LayoutParameterTest, aRelativeCloneKeepsAlignmentAndNamesButNotThePlacedFlag)
{
    RelativeLayoutParameter* relative = RelativeLayoutParameter::create();
    relative->setAlign(RelativeLayoutParameter::RelativeAlign::LOCATION_BELOW_CENTER);
    relative->setRelativeName("me");
    relative->setRelativeToWidgetName("sibling");
    relative->setMargin(Margin(0, 1, 0, 2));
    // Set on the source so that the false expected from the copy shows the flag was left behind.
    relative->_put = true;

    auto* copy = dynamic_cast<RelativeLayoutParameter*>(relative->clone());
    ASSERT_NE(copy, nullptr);
    // Compares the number rather than the name, so reordering the enumerators of RelativeAlign
    // breaks this test.
    EXPECT_EQ(static_cast<int>(copy->getAlign()), 20);
    EXPECT_EQ(copy->getRelativeName(), "me");
    EXPECT_EQ(copy->getRelativeToWidgetName(), "sibling");
    EXPECT_TRUE(copy->getMargin().equals(Margin(0, 1, 0, 2)));
    EXPECT_FALSE(copy->_put);
}

TEST_F(LayoutParameterTest, copyingFromAnotherKindTakesOnlyTheMargin)
{
    LayoutParameter* plain = LayoutParameter::create();
    plain->setMargin(Margin(1, 2, 3, 4));

    LinearLayoutParameter* linear = LinearLayoutParameter::create();
    // Chosen before the copy, so that a copy which touched the gravity would show.
    linear->setGravity(LinearLayoutParameter::LinearGravity::BOTTOM);
    linear->copyProperties(plain);
    EXPECT_TRUE(linear->getMargin().equals(Margin(1, 2, 3, 4)));
    EXPECT_EQ(linear->getGravity(), LinearLayoutParameter::LinearGravity::BOTTOM);
    EXPECT_EQ(linear->getLayoutType(), LayoutParameter::Type::LINEAR);

    RelativeLayoutParameter* relative = RelativeLayoutParameter::create();
    relative->setRelativeName("kept");
    relative->setAlign(RelativeLayoutParameter::RelativeAlign::CENTER_IN_PARENT);
    // The margin makes two hops, from plain to linear to relative, and must still be (1, 2, 3, 4)
    // at the end.
    relative->copyProperties(linear);
    EXPECT_TRUE(relative->getMargin().equals(Margin(1, 2, 3, 4)));
    EXPECT_EQ(relative->getRelativeName(), "kept");
    EXPECT_EQ(relative->getAlign(), RelativeLayoutParameter::RelativeAlign::CENTER_IN_PARENT);
}

} // namespace
