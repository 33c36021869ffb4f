// Generated worlds of obstacles alone over stacked layers near the origin or
// far from it, many added, moved, resized and removed in one update or
// apart (support/NavMeshWorld.h checks N1 to N5 after every step).
#include <gtest/gtest.h>

#include "support/NavMeshSceneFixture.h"
#include "support/NavMeshWorld.h"

using kiln::testing::NavMeshWorld;

namespace {

NavMeshWorld::Mix obstaclesAlone()
{
    using Command = NavMeshWorld::Command;
    NavMeshWorld::Mix mix = NavMeshWorld::Mix::weighing(
        {{Command::ADD_OBSTACLE, 2}, {Command::MOVE_OBSTACLE, 4}, {Command::ADD_OBSTACLE_ROW, 2},
         {Command::RESIZE_OBSTACLE, 1}, {Command::MOVE_AND_RESIZE_OBSTACLE, 1}, {Command::REHEIGHT_OBSTACLE, 1},
         {Command::INIT_OBSTACLE, 1}, {Command::SET_OBSTACLE_SYNC, 1}, {Command::OBSTACLE_LEAVES, 1},
         {Command::OBSTACLE_ENTERS, 1}});
    mix.mostTiles = 6;
    mix.tileCells = {8, 8, 12, 16, 24};
    mix.origins = {NavMeshWorld::Shape::AT_ORIGIN, NavMeshWorld::Shape::NEAR, NavMeshWorld::Shape::FAR,
                   NavMeshWorld::Shape::FAR, NavMeshWorld::Shape::FAR};
    mix.walkableRadii = {};
    // Past what the tile cache holds, and what one mesh does.
    mix.mostObstacles = 160;
    mix.obstacleRooms = {4, 8, 16};
    mix.mostUpdates = 12;
    mix.mostCommands = 80;
    mix.mostFrames = 1;
    // The tile cache rebuilds as much in an update of 10 s as in one of 0.
    mix.steps = {NavMeshWorld::STEP_FRAME,   NavMeshWorld::STEP_FRAME,  NavMeshWorld::STEP_ZERO,
                 NavMeshWorld::STEP_TINY,    NavMeshWorld::STEP_QUARTER, NavMeshWorld::STEP_SECOND,
                 NavMeshWorld::STEP_TEN};
    return mix;
}

class ObstacleWorldProperty : public kiln::testing::NavMeshSceneFixture
{
};

} // namespace

// Whatever is added, moved, resized and removed together or apart, in
// worlds of stacked layers near the origin or far from it, every obstacle
// the engine has taken stands whole after each update, one removed leaves
// nothing, and each refusal or kept removal is said once.
TEST_F(ObstacleWorldProperty, everyObstacleTakenStandsWholeAndEachRefusalIsSaidOnce)
{
    NavMeshWorld::checkWorlds(150, obstaclesAlone());
}
