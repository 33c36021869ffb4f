// Worlds the generated navigation worlds (support/NavMeshWorld.h) shrank a
// failure to, each kept as it was found: the world, its commands and its
// updates, checked against N1 to N5 and O1 to O6 as the properties check
// them.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/NavMeshSceneFixture.h"
#include "support/NavMeshWorld.h"
#include "support/TestHome.h"

using kiln::testing::NavMeshWorld;

namespace {

using Command = NavMeshWorld::Command;
using Shape = NavMeshWorld::Shape;
using Update = NavMeshWorld::Update;

class NavWorldCases : public kiln::testing::NavMeshSceneFixture
{
protected:
    static std::string runWorld(const Shape& shape, const std::vector<Update>& plan, bool separation = false)
    {
        NavMeshWorld::Covered covered;
        NavMeshWorld::Mix mix;
        mix.mostAgents = 128;
        mix.separation = separation;
        return NavMeshWorld::run(kiln::testing::TestHome::makeTempDir("nav-world-case"), shape, plan, mix, covered);
    }

    // A world with room for more obstacles than one mesh holds.
    static std::string runWithObstacles(const Shape& shape, const std::vector<Update>& plan)
    {
        NavMeshWorld::Covered covered;
        NavMeshWorld::Mix mix;
        mix.mostObstacles = 160;
        return NavMeshWorld::run(kiln::testing::TestHome::makeTempDir("nav-world-case"), shape, plan, mix, covered);
    }

    static Command command(int kind, int x = 0, int z = 0, int level = 0)
    {
        Command c;
        c.kind = kind;
        c.x = x;
        c.z = z;
        c.level = level;
        c.count = 0;
        return c;
    }

    static Command placed(int kind, int x, int z, int where, int target)
    {
        Command c = command(kind, x, z);
        c.where = where;
        c.target = target;
        return c;
    }

    static Command withCallback(Command move, int at, std::vector<Command> commands)
    {
        move.callbackAt = at;
        for (Command& c : commands)
            c.self = true;
        move.inCallback = std::move(commands);
        return move;
    }

    static Update update(std::vector<Command> commands, int frames = 1, int step = NavMeshWorld::STEP_FRAME)
    {
        Update u;
        u.commands = std::move(commands);
        u.frames = frames;
        u.step = step;
        return u;
    }

    static Command obstacleCommand(int kind, int x, int z, int level, float radius, float height, uint32_t sync)
    {
        Command c = command(kind, x, z, level);
        c.radius = radius;
        c.height = height;
        c.syncFlag = sync;
        return c;
    }

    // Agents added with these values (radius, height, acceleration, speed,
    // collision query range, path optimisation range, separation; flags,
    // avoidance type and filter type 0).
    static Command addWith(int x, int z, int level, std::vector<float> values, int where = Command::ON_MESH)
    {
        Command c = placed(Command::ADD_AGENTS, x, z, where, 0);
        c.level = level;
        kiln::NavMeshAgentParam& p = c.param;
        float* fields[] = {&p.radius,   &p.height, &p.maxAcceleration, &p.maxSpeed, &p.collisionQueryRange,
                           &p.pathOptimizationRange, &p.separationWeight};
        for (size_t i = 0; i < values.size() && i < 7; ++i)
            *fields[i] = values[i];
        p.updateFlags = 0;
        p.obstacleAvoidanceType = 0;
        p.queryFilterType = 0;
        return c;
    }

    // One tile of 32 cells cut by a gap of 4 cells along z, crossed by one
    // link at x = 1.2.
    static Shape linked(bool bidirectional)
    {
        Shape shape;
        shape.tileCells = 32;
        shape.gapCells = 4;
        shape.links = {{4, bidirectional}};
        return shape;
    }
};

} // namespace

// The mesh an agent's move callback swaps out of the scene and releases
// goes inside its own update, which went on through its freed slots.
TEST_F(NavWorldCases, aMeshReleasedByItsOwnCallbackLivesOutItsUpdate)
{
    Shape shape;
    shape.tileCells = 32;
    const Command move = withCallback(command(Command::MOVE_AGENT, 40, 40), 2,
                                      {command(Command::SWAP_MESH), command(Command::RELEASE_OLD_MESHES)});
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 10, 10)}), update({move}, 3)}), "");
}

// An agent that joined where the crowd could not place it (1.5 above the
// floor, 3 beyond the mesh's edge), then put on open ground and moved,
// never walked: the crowd's stopped state was copied back over the move.
TEST_F(NavWorldCases, anAgentJoiningOffTheMeshWalksOncePutOnItAndMoved)
{
    Shape shape;
    const Command onGround = command(Command::TELEPORT_AGENT, 11, 0);
    const Command move = command(Command::MOVE_AGENT, 0, 0);
    const int offMesh[][2] = {{Command::IN_THE_AIR, 0}, {Command::BEYOND_EDGE, 0}};
    for (const auto& where : offMesh)
    {
        SCOPED_TRACE(where[0]);
        const Command add = placed(Command::ADD_AGENTS, 0, 0, where[0], where[1]);
        EXPECT_EQ(runWorld(shape, {update({add}), update({onGround, move})}), "");
    }
}

// A pause given while the agent is on a link held only until the link
// ended: the crowd set it walking and that was taken over the pause.
TEST_F(NavWorldCases, aPauseOnALinkHolds)
{
    Shape shape = linked(true);
    shape.origin = Shape::NEAR;
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 0, 78), command(Command::MOVE_AGENT, 0, 33)}),
                               update({command(Command::PAUSE_AGENT)}, 60)}),
              "");
}

// A pause given by another agent's callback, after the paused agent's own
// turn in the update, was overwritten by the crowd's state as the update
// ended.
TEST_F(NavWorldCases, aPauseGivenInAnotherAgentsCallbackHolds)
{
    Shape shape = linked(false);
    Command add = command(Command::ADD_AGENTS, 0, 0);
    add.count = 2;
    Command move = withCallback(command(Command::MOVE_AGENT, 0, 0), 1, {command(Command::PAUSE_AGENT)});
    move.target = 1;
    move.inCallback[0].self = false;
    move.inCallback[0].target = 0;
    EXPECT_EQ(runWorld(shape, {update({add, move})}), "");
}

// An agent removed while on a link left the link's animation in its slot,
// and the idle agent that joined next was carried along it.
TEST_F(NavWorldCases, anAgentJoiningASlotLeftOnALinkStaysWherePut)
{
    const Command move =
        withCallback(command(Command::MOVE_AGENT, 0, 33), 5,
                     {command(Command::AGENT_LEAVES), command(Command::ADD_AGENTS, 0, 0)});
    EXPECT_EQ(runWorld(linked(false), {update({command(Command::ADD_AGENTS, 0, 78)}), update({move})}), "");
}

// A node put far across small tiles ended where the crowd's bounded walk
// along the surface from its old place stopped, not where it was put.
TEST_F(NavWorldCases, aTeleportFarAcrossSmallTilesLandsWherePut)
{
    Shape shape;
    shape.tilesX = 10;
    shape.tilesZ = 10;
    shape.tileCells = 8;
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 10, 10)}),
                               update({command(Command::TELEPORT_AGENT, 150, 150)})}),
              "");
    // Into the air 1.5 above the floor, as the generated worlds found it.
    shape.tilesX = 9;
    shape.tilesZ = 8;
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 0, 0),
                                       placed(Command::TELEPORT_AGENT, 0, 103, Command::IN_THE_AIR, 0)}),
                               update({placed(Command::TELEPORT_AGENT, 686, 0, Command::IN_THE_AIR, 0)})}),
              "");
}

// A move to a place 5 above the floor or 5.6 beyond the mesh's edge was
// dropped without a word, and the move callback's time began again as if
// it were under way.
TEST_F(NavWorldCases, aMoveOffTheMeshIsRefusedWithOneLine)
{
    Shape shape;
    shape.tileCells = 32;
    const Command add = command(Command::ADD_AGENTS, 20, 20);
    for (const Command& offMesh : {placed(Command::MOVE_AGENT, 20, 20, Command::IN_THE_AIR, 2),
                                   placed(Command::MOVE_AGENT, 20, 20, Command::BEYOND_EDGE, 1)})
    {
        EXPECT_EQ(runWorld(shape, {update({add}), update({offMesh})}), "");
        // After a move under way: the callback's time goes on.
        EXPECT_EQ(runWorld(shape, {update({add, command(Command::MOVE_AGENT, 50, 50)}, 30), update({offMesh}, 5)}),
                  "");
    }
}

// An update whose step is not finite or below 0 says so in one line and
// moves nothing.
TEST_F(NavWorldCases, aStepNotFiniteOrBelowZeroIsRefusedWithOneLine)
{
    Shape shape;
    shape.tileCells = 32;
    for (int step : {NavMeshWorld::STEP_NAN, NavMeshWorld::STEP_INFINITE, NavMeshWorld::STEP_NEGATIVE})
    {
        SCOPED_TRACE(NavMeshWorld::stepSeconds(step));
        EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 10, 10), command(Command::MOVE_AGENT, 50, 50)}),
                                   update({}, 1, step)}),
                  "");
    }
}

// Two walkers head-on beside four rows of 11 idle agents below their line
// walked through each other: the crowd's search of each took the first 32
// agents filed, row by row from the lowest z, and never the other walker.
TEST_F(NavWorldCases, walkersPassingRowsOfIdleAgentsSteerRoundEachOther)
{
    Shape shape;
    shape.tileCells = 48;
    Command passing = command(Command::ADD_PASSING);
    passing.count = 4;
    EXPECT_EQ(runWorld(shape, {update({passing}, 105)}, true), "");
}

// A node the game put in the callback of an agent after its own in the
// update was put back where its agent stood as the update ended, and its
// agent was never placed where the game put it.
TEST_F(NavWorldCases, aNodePutInALaterAgentsCallbackIsPlacedThere)
{
    Shape shape;
    shape.tileCells = 32;
    Command add = command(Command::ADD_AGENTS, 10, 10);
    add.count = 1;
    Command teleport = command(Command::TELEPORT_AGENT, 50, 50);
    Command move = withCallback(command(Command::MOVE_AGENT, 10, 40), 1, {teleport});
    move.target = 1;
    move.inCallback[0].self = false;
    move.inCallback[0].target = 0;
    EXPECT_EQ(runWorld(shape, {update({add, move}, 3)}), "");
    // Into the air, where no point of the mesh lies near: said at its turn.
    move.inCallback[0] = placed(Command::TELEPORT_AGENT, 50, 50, Command::IN_THE_AIR, 3);
    EXPECT_EQ(runWorld(shape, {update({add, move}, 3)}), "");
}

// A move an agent's callback gives it after swapping out and releasing the
// mesh being stepped is taken on that mesh at the agent's turn, as the mesh
// lives out its update with its agents: the driver had the agent out of
// any mesh at once, and heard the refusal an update early.
TEST_F(NavWorldCases, aMoveGivenAfterItsMeshIsReleasedInItsUpdateIsTakenOnThatMesh)
{
    Shape shape = linked(false);
    shape.walkableRadius = 1.2f;
    Command add = placed(Command::ADD_AGENTS, 0, 0, Command::IN_THE_AIR, 0);
    add.level = 1;
    add.param.radius = 3.5f;
    add.param.height = 1.0f;
    add.param.maxAcceleration = 0.01f;
    add.param.maxSpeed = 0.3f;
    add.param.pathOptimizationRange = -3.0f;
    add.param.separationWeight = -3.0f;
    add.param.updateFlags = 0;
    add.param.obstacleAvoidanceType = 8;
    Command offMesh = placed(Command::MOVE_AGENT, 0, 0, Command::IN_THE_AIR, 1);
    offMesh.level = 4;
    offMesh.self = false;
    Command move = command(Command::MOVE_AGENT, 0, 0, 6);
    move = withCallback(move, 1, {command(Command::SWAP_MESH), command(Command::RELEASE_OLD_MESHES), offMesh});
    move.inCallback[2].self = false;
    move.inCallback[2].target = 1;
    EXPECT_EQ(runWorld(shape, {update({add}, 1, NavMeshWorld::STEP_QUARTER),
                               update({move}, 1, NavMeshWorld::STEP_QUARTER), update({}, 2)}),
              "");
}

// An obstacle that cuts the floor from under idle agents of a crowd has the
// crowd put them at the nearest point of the floor left, up to its
// placement reach away (twice its widest radius each way): the driver
// allowed them no more than twice the widest agent's radius.
TEST_F(NavWorldCases, agentsUnderAnObstacleCuttingTheFloorStandAtItsNearestPoint)
{
    Shape shape;
    shape.walkableRadius = 1.2f;
    shape.maxObstacles = 4;
    shape.origin = Shape::FAR;
    shape.far = 0;
    const auto obstacle = [this](int kind, int x, int level, float radius, float height, uint32_t sync) {
        Command c = command(kind, x, 0, level);
        c.radius = radius;
        c.height = height;
        c.syncFlag = sync;
        return c;
    };
    Command crowd = command(Command::ADD_CROWD, 0, 34);
    crowd.count = 4;
    Command init = obstacle(Command::INIT_OBSTACLE, 0, 6, 3.0f, 2.0f, 1);
    init.target = 3;
    EXPECT_EQ(runWorld(shape, {update({obstacle(Command::ADD_OBSTACLE, 0, 4, 1.3f, 2.0f, 3),
                                       obstacle(Command::MOVE_OBSTACLE, 0, 3, 2.0f, 0.3f, 2),
                                       obstacle(Command::ADD_OBSTACLE, 0, 0, 1.1f, 0.3f, 1), crowd, init,
                                       obstacle(Command::ADD_OBSTACLE, 213, 0, 3.0f, 2.0f, 3)})}),
              "");
}

// Two agents joined on one point with a radius of a millionth: the crowd
// pushes coincident agents apart by a hundredth of their desired velocity
// (0.18 at a speed of 18) in an update of a microsecond, which the driver
// held to twice the widest radius.
TEST_F(NavWorldCases, agentsJoinedOnOnePointArePushedApartByTheirSpeed)
{
    Shape shape = linked(false);
    shape.walkableRadius = 0.3f;
    Command add = command(Command::ADD_AGENTS, 0, 0, 4);
    add.count = 1;
    add.param.radius = 1e-6f;
    add.param.height = 1.0f;
    add.param.maxAcceleration = 0.6f;
    add.param.maxSpeed = 18.0f;
    add.param.collisionQueryRange = 40.0f;
    add.param.pathOptimizationRange = 1e-6f;
    add.param.updateFlags = 0;
    add.param.obstacleAvoidanceType = 0;
    Command grow = command(Command::SET_AGENT);
    grow.setter = Command::SET_RADIUS;
    grow.value = 0.6f;
    Command move = withCallback(command(Command::MOVE_AGENT, 17, 0, 4), 1, {grow});
    move.target = 3;
    EXPECT_EQ(runWorld(shape, {update({add, move}, 1, NavMeshWorld::STEP_TINY)}), "");
}

// Agents put among obstacles that cut the floor from under them, far out,
// near the origin and at the grid's edge, as the long runs found them: each
// stands where it was put, or at the nearest floor left.
TEST_F(NavWorldCases, agentsPutAmongObstaclesStandWherePutOrAtTheFloorLeft)
{
    {
        SCOPED_TRACE("far out, beside rows of idle agents");
        Shape shape;
        shape.tileCells = 32;
        shape.maxObstacles = 16;
        shape.platforms = {{0, 0, 1, 1}};
        shape.origin = Shape::FAR;
        shape.far = 0;
        Command row = obstacleCommand(Command::ADD_OBSTACLE_ROW, 0, 2, 0, 1.1f, 2.0f, 1);
        row.count = 6;
        Command passing = command(Command::ADD_PASSING);
        passing.count = 5;
        Command moveResize = obstacleCommand(Command::MOVE_AND_RESIZE_OBSTACLE, 6, 6, 5, INFINITY, INFINITY, 1);
        moveResize.target = 1;
        Command resize = obstacleCommand(Command::RESIZE_OBSTACLE, 0, 0, 2, 0.05f, INFINITY, 2);
        resize.target = 2;
        EXPECT_EQ(runWorld(shape, {update({command(Command::OBSTACLE_LEAVES), row,
                                           obstacleCommand(Command::INIT_OBSTACLE, 0, 0, 5, 2.0f, 0.3f, 3), moveResize,
                                           passing, resize})}),
                  "");
    }
    {
        SCOPED_TRACE("near the origin, under an obstacle of radius 5");
        Shape shape;
        shape.tilesX = 4;
        shape.tilesZ = 2;
        shape.tileCells = 12;
        shape.maxObstacles = 16;
        shape.origin = Shape::NEAR;
        Command row = obstacleCommand(Command::ADD_OBSTACLE_ROW, 0, 2, 0, 0.6f, 0.3f, 1);
        row.count = 5;
        Command init = obstacleCommand(Command::INIT_OBSTACLE, 0, 0, 0, 3.0f, 4.0f, 1);
        init.target = 1;
        Command passing = command(Command::ADD_PASSING);
        passing.count = 2;
        Command moveResize = obstacleCommand(Command::MOVE_AND_RESIZE_OBSTACLE, 0, 0, 4, 3.0f, 2.0f, 3);
        moveResize.target = 2;
        const Command reheight = obstacleCommand(Command::REHEIGHT_OBSTACLE, 0, 0, 0, 2.0f, 4.0f, 2);
        const Command wide = obstacleCommand(Command::ADD_OBSTACLE, 20, 643, 0, 5.0f, 2.0f, 2);
        EXPECT_EQ(runWorld(shape, {update({row, reheight, init, passing, moveResize, wide}, 1,
                                          NavMeshWorld::STEP_QUARTER)}),
                  "");
    }
    {
        // Under a cut of radius 5 the crowd put an agent 2.5 from where it
        // stood, though its placement box reaches 0.6: Detour takes the
        // nearest point of a polygon whose bounds reach into the box.
        SCOPED_TRACE("under a cut of radius 5, in a placement box of 0.6");
        Shape shape;
        shape.tilesX = 2;
        shape.tilesZ = 2;
        shape.tileCells = 24;
        shape.walkableRadius = 0.3f;
        shape.maxObstacles = 4;
        Command passing = command(Command::ADD_PASSING);
        passing.count = 4;
        EXPECT_EQ(runWorld(shape, {update({obstacleCommand(Command::ADD_OBSTACLE, 2, 2, 1, 0.6f, 2.0f, 3),
                                           obstacleCommand(Command::ADD_OBSTACLE, 5, 5, 0, 0.2f, 2.0f, 2),
                                           obstacleCommand(Command::INIT_OBSTACLE, 0, 0, 5, 1.3f, 2.0f, 3),
                                           obstacleCommand(Command::ADD_OBSTACLE, 3, 413, 0, 5.0f, 2.0f, 2), passing,
                                           obstacleCommand(Command::ADD_OBSTACLE, 50, 5, 0, 0.2f, 2.0f, 3)})}),
                  "");
    }
    {
        SCOPED_TRACE("at the grid's edge, joined in the air and entering");
        Shape shape;
        shape.tilesX = 1;
        shape.tilesZ = 5;
        shape.tileCells = 32;
        shape.platforms = {{0, 0, 1, 1}, {0, 0, 1, 1}};
        shape.origin = Shape::AT_GRID_EDGE;
        shape.edgeAxes = 3;
        shape.edgeSides[0] = -1;
        shape.edgeSides[1] = -1;
        shape.edgeCells = 6;
        shape.gapCells = 4;
        shape.links = {{4, false}};
        Command row = obstacleCommand(Command::ADD_OBSTACLE_ROW, 0, 0, 2, 0.05f, 1e9f, 1);
        row.count = 1;
        const Command add = addWith(0, 0, 0, {3.5f, 7.2f, 8.0f, 2.0f, -3.0f, 0.01f, -1.0f}, Command::IN_THE_AIR);
        Command leaves = command(Command::AGENT_LEAVES);
        leaves.target = 3;
        Command init = placed(Command::INIT_AGENT, 0, 0, Command::IN_THE_AIR, 0);
        init.level = 1;
        init.param = addWith(0, 0, 0, {0.6f, INFINITY, 8.0f, -1e-6f, 10000.0f, 0.05f, 3.5f}).param;
        init.param.queryFilterType = 255;
        EXPECT_EQ(runWorld(shape, {update({row, add, obstacleCommand(Command::MOVE_OBSTACLE, 139, 50, 0, 2.0f, 4.0f, 3),
                                           leaves}),
                                   update({command(Command::MOVE_ALL_AGENTS, 0, 78), init,
                                           command(Command::AGENT_ENTERS, 734, 373, 4)})}),
                  "");
    }
}

// Far from the origin an agent stepping onto a tile's border was put 2.4 or
// 3.3 away, on its polygon's wall: one of a crowd joined across the border
// (pushed by its neighbours), and a slow walker crossing it in a step of
// 10 s at the grid's edge. Detour's limit, stated where O2 is.
TEST_F(NavWorldCases, agentsAtATilesBorderFarOutMayStandOnTheirPolygonsWall)
{
    {
        SCOPED_TRACE("a crowd far out");
        Shape shape;
        shape.tilesX = 2;
        shape.tilesZ = 5;
        shape.tileCells = 16;
        shape.maxObstacles = 4;
        shape.platforms = {{0, 0, 1, 1}};
        shape.origin = Shape::FAR;
        shape.far = 1;
        shape.gapCells = 4;
        shape.links = {{4, false}, {4, false}};
        Command crowd = command(Command::ADD_CROWD, 397, 47);
        crowd.count = 4;
        EXPECT_EQ(runWorld(shape, {update({crowd})}), "");
    }
    {
        SCOPED_TRACE("a walker at the grid's edge");
        Shape shape;
        shape.tilesX = 2;
        shape.tileCells = 32;
        shape.origin = Shape::AT_GRID_EDGE;
        shape.edgeAxes = 1;
        shape.edgeCells = 2;
        Command move = command(Command::MOVE_AGENT, 76, 347);
        move.callbackAt = 5;
        move.inCallback = {command(Command::COMPLETE_LINK)};
        const Command add = addWith(579, 615, 0, {0.3f, 0.01f, 18.0f, 0.05f, -1.0f, -1.0f, 2.0f});
        EXPECT_EQ(runWorld(shape, {update({add, move}, 1, NavMeshWorld::STEP_TEN)}), "");
    }
    {
        // Walking across tiles far out it is put on walls on the way, and
        // arrives later than a walk near the origin would: not held to the
        // bound (it was, 0.04 s past it after 108 s).
        SCOPED_TRACE("a slow walker across tiles at the grid's edge");
        Shape shape;
        shape.tilesX = 1;
        shape.tilesZ = 3;
        shape.tileCells = 32;
        shape.origin = Shape::AT_GRID_EDGE;
        shape.edgeAxes = 3;
        shape.edgeSides[0] = -1;
        shape.edgeSides[1] = -1;
        shape.edgeCells = 6;
        const Command add = addWith(0, 0, 5, {2.0f, -1e-6f, 3.5f, 0.2f, 0.01f, 0.01f, 3.5f}, Command::IN_THE_AIR);
        Command leaves = command(Command::AGENT_LEAVES);
        leaves.target = 3;
        Command move = command(Command::MOVE_AGENT, 0, 99, 1);
        move.target = 3;
        move.callbackAt = -1;
        Command entersInTheAir = placed(Command::AGENT_ENTERS, 0, 0, Command::IN_THE_AIR, 0);
        entersInTheAir.level = 4;
        move.inCallback = {entersInTheAir};
        EXPECT_EQ(runWorld(shape, {update({add}), update({leaves, move}),
                                   update({placed(Command::AGENT_ENTERS, 0, 0, Command::ON_MESH, 0)})}),
                  "");
    }
}

// An obstacle whose node is put at a point not finite, added in a move
// callback that then swaps the scene's mesh, said its refusal once as it
// joined the mesh being stepped: the driver took it for one said by no
// obstacle of the mesh the scene held as the update ended.
TEST_F(NavWorldCases, aRefusalSaidInACallbackThatSwapsTheMeshIsHeardOnce)
{
    {
        SCOPED_TRACE("in a step of 10 s");
        Shape shape;
        shape.tileCells = 8;
        Command obstacle = obstacleCommand(Command::ADD_OBSTACLE, 0, 0, 0, 1.3f, 0.3f, 2);
        obstacle.notFinite = 1;
        const Command move =
            withCallback(command(Command::MOVE_AGENT, 0, 0, 3), 3, {obstacle, command(Command::SWAP_MESH)});
        EXPECT_EQ(runWorld(shape, {update({addWith(0, 0, 0, {1.0f, 1.0f, 0.05f, 0.01f, 0.01f, 0.05f, 0.6f}), move}, 1,
                                          NavMeshWorld::STEP_TEN)}),
                  "");
    }
    {
        SCOPED_TRACE("beside a crowd of 16");
        Shape shape;
        shape.tileCells = 8;
        shape.walkableRadius = 1.2f;
        shape.maxObstacles = 4;
        Command crowd = command(Command::ADD_CROWD);
        crowd.count = 1;
        Command obstacle = obstacleCommand(Command::ADD_OBSTACLE, 0, 0, 0, 2.0f, 4.0f, 2);
        obstacle.notFinite = 1;
        Command move = withCallback(command(Command::MOVE_AGENT, 0, 0, 0), 2, {obstacle, command(Command::SWAP_MESH)});
        move.inCallback[0].self = false;
        EXPECT_EQ(runWorld(shape, {update({crowd, move})}), "");
    }
}

// A walker sent to a goal by the far floor's wall stood 0.8 short of it for
// good: an idle agent 5.4 beyond the goal, across the gap and within its
// collision query range, held it there through Detour's obstacle avoidance.
TEST_F(NavWorldCases, aWalkerMayStopShortOfItsGoalWithAnAgentStandingBeyondIt)
{
    Shape shape = linked(false);
    shape.origin = Shape::NEAR;
    Command second = command(Command::ADD_AGENTS, 0, 764, 2);
    Command first = withCallback(command(Command::MOVE_AGENT, 22, 0, 2), 5, {command(Command::COMPLETE_LINK)});
    Command onLink =
        withCallback(command(Command::MOVE_AGENT, 0, 683, 3), -1, {command(Command::ADD_AGENTS, 0, 0, 1)});
    Command leaves = command(Command::AGENT_LEAVES);
    leaves.target = 15;
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 0, 570, 4)}), update({second, first}),
                               update({onLink, leaves}), update({command(Command::ADD_AGENTS)})}),
              "");
}

// A walker of speed and acceleration 10000 sent 0.75 away swung from one
// edge of the mesh to the other at every step, each step carrying it far
// past the two radii within which Detour slows it.
TEST_F(NavWorldCases, aWalkerSteppingFurtherThanItsArrivalWindowMaySwingAcrossItsGoal)
{
    Shape shape;
    shape.tilesX = 2;
    shape.tilesZ = 2;
    shape.tileCells = 32;
    Command inner = addWith(0, 25, 0, {-1e-6f, 18.0f, 0.05f, 1e-6f, 3.5f, 7.2f, 0.01f});
    const Command move = withCallback(command(Command::MOVE_AGENT, 0, 11, 5), 2, {inner});
    EXPECT_EQ(runWorld(shape, {update({addWith(0, 12, 3, {0.0f, 3.5f, 10000.0f, 10000.0f, 0.01f, -1e-6f, 0.05f})}),
                               update({move})}),
              "");
}

// An agent entering beside a link and sent across the gap went 3.8 in an
// update of 1 s at a speed of 3.5, and 2.6 at a speed of 2: Detour carries
// an agent along a link at twice its speed.
TEST_F(NavWorldCases, aWalkerPutBesideALinkCrossesItAtTwiceItsSpeed)
{
    {
        SCOPED_TRACE("one of a crowd entering");
        Shape shape;
        shape.tilesZ = 2;
        shape.tileCells = 12;
        shape.walkableRadius = 0.1f;
        shape.maxObstacles = 4;
        shape.gapCells = 4;
        shape.links = {{4, true}};
        Command crowd = command(Command::ADD_CROWD);
        crowd.count = 5;
        Command leaves = command(Command::AGENT_LEAVES);
        leaves.target = 163;
        Command enters = command(Command::AGENT_ENTERS, 0, 135);
        enters.target = 307;
        EXPECT_EQ(runWorld(shape, {update({crowd}), update({leaves}, 1, NavMeshWorld::STEP_ZERO),
                                   update({command(Command::SWAP_MESH)}, 1, NavMeshWorld::STEP_TINY),
                                   update({enters, command(Command::MOVE_ALL_AGENTS, 13, 0, 2)}, 1,
                                          NavMeshWorld::STEP_SECOND)}),
                  "");
    }
    {
        // Entering 0.4 from a link's end, sent across the gap at a speed of 2.
        SCOPED_TRACE("one grown wide out of the scene, entering");
        Shape shape;
        shape.tilesX = 2;
        shape.tilesZ = 4;
        shape.tileCells = 12;
        shape.gapCells = 4;
        shape.links = {{4, false}, {4, true}};
        Command add = addWith(0, 0, 0, {0.01f, -1e-6f, 0.05f, 2.0f, 0.01f, 0.01f, 0.6f}, Command::IN_THE_AIR);
        add.param.queryFilterType = 8;
        Command grow = command(Command::SET_AGENT);
        grow.setter = Command::SET_RADIUS;
        grow.value = 7.2f;
        const Command enters = command(Command::AGENT_ENTERS, 0, 48, 2);
        EXPECT_EQ(runWorld(shape, {update({add, command(Command::AGENT_LEAVES)}),
                                   update({grow}, 1, NavMeshWorld::STEP_SECOND),
                                   update({enters, command(Command::MOVE_ALL_AGENTS, 0, 0, 3)}, 1,
                                          NavMeshWorld::STEP_SECOND)}),
                  "");
    }
}

// An agent joined past the mesh's edge and the cells the crowd's grid
// numbers, left on the old mesh by a swap and resumed there, holds no
// polygon: the limit of N2 held it missed by the searches only while the
// crowd showed it stopped.
TEST_F(NavWorldCases, anAgentResumedOffTheMeshPastTheGridIsTheLimitOfTheSearches)
{
    Shape shape;
    shape.tileCells = 8;
    shape.walkableRadius = 0.1f;
    shape.origin = Shape::AT_GRID_EDGE;
    shape.edgeAxes = 1;
    shape.edgeSides[0] = 1;
    shape.edgeSides[1] = -1;
    shape.edgeCells = 0;
    Command add = addWith(0, 5, 0, {2.0f, INFINITY, 0.0f, 3.5f, INFINITY, 0.01f, 40.0f}, Command::BEYOND_EDGE);
    EXPECT_EQ(runWorld(shape, {update({add}), update({command(Command::SWAP_MESH)}, 1, NavMeshWorld::STEP_SECOND),
                               update({command(Command::RESUME_AGENT)}, 1, NavMeshWorld::STEP_SECOND)}),
              "");
}

// A paused agent's node put in the air and then back where the agent stood,
// before the next update: the agent stays where it stood, paused, and the
// driver held it to the place in the air.
TEST_F(NavWorldCases, aPausedAgentPutAwayAndBackBeforeAnUpdateStaysWhereItStood)
{
    Shape shape;
    shape.tileCells = 8;
    shape.walkableRadius = 0.3f;
    shape.maxObstacles = 8;
    Command add = addWith(0, 0, 4, {0.6f, 7.2f, 0.3f, 3.5f, 1e-6f, NAN, 3.5f}, Command::IN_THE_AIR);
    add.param.queryFilterType = 254;
    EXPECT_EQ(runWorld(shape, {update({add, command(Command::AGENT_LEAVES), command(Command::AGENT_ENTERS, 10, 10, 2),
                                       command(Command::PAUSE_AGENT),
                                       placed(Command::TELEPORT_AGENT, 0, 0, Command::IN_THE_AIR, 0),
                                       command(Command::TELEPORT_AGENT, 10, 10, 4)},
                                      1, NavMeshWorld::STEP_TEN)}),
              "");
}

// An agent teleported beside the mesh and paused, with obstacles leaving and
// coming after it: the crowd placed it at its turn on the mesh as they left
// it, 0.85 from where the driver held it paused.
TEST_F(NavWorldCases, aPausedAgentPutAsObstaclesChangeTheMeshStandsWhereTheCrowdPlacesIt)
{
    Shape shape;
    shape.tilesZ = 2;
    shape.tileCells = 16;
    shape.walkableRadius = 0.3f;
    shape.maxObstacles = 8;
    shape.origin = Shape::NEAR;
    shape.gapCells = 4;
    shape.links = {{4, false}};
    Command add = addWith(0, 0, 0, {40.0f, 7.2f, -1e-6f, 0.6f, 3.5f, 3.5f, 10000.0f}, Command::IN_THE_AIR);
    add.param.obstacleAvoidanceType = 8;
    Command row = obstacleCommand(Command::ADD_OBSTACLE_ROW, 0, 2, 1, 0.2f, 2.0f, 1);
    row.count = 1;
    const Command leaves = command(Command::OBSTACLE_LEAVES);
    EXPECT_EQ(runWorld(shape, {update({add, obstacleCommand(Command::INIT_OBSTACLE, 9, 25, 1, 5.0f, 2.0f, 2)}),
                               update({leaves, row, command(Command::TELEPORT_AGENT, 2, 4, 1),
                                       command(Command::PAUSE_AGENT), leaves,
                                       obstacleCommand(Command::ADD_OBSTACLE, 0, 0, 0, 2.0f, 4.0f, 1)})}),
              "");
}

// A node put elsewhere and then back where its agent stands, between two
// updates, asks for nothing: the agent stays, and is where the node was put
// last. The driver held it to the first put, in the air where the crowd
// found no floor and on the mesh, and held a paused agent to where the
// mesh would have placed it.
TEST_F(NavWorldCases, aNodePutBackWhereItsAgentStandsKeepsItThere)
{
    Shape shape;
    shape.tileCells = 16;
    const Command add = command(Command::ADD_AGENTS, 0, 0);
    const Command inTheAir = placed(Command::TELEPORT_AGENT, 0, 0, Command::IN_THE_AIR, 0);
    struct Row
    {
        const char* what;
        std::vector<Command> first;
        Command away;
        Command back;
    };
    const Row rows[] = {
        {"stopped in the air", {inTheAir}, placed(Command::TELEPORT_AGENT, 0, 8, Command::IN_THE_AIR, 0), inTheAir},
        {"on the floor", {command(Command::TELEPORT_AGENT, 0, 26)}, command(Command::TELEPORT_AGENT, 8, 0),
         command(Command::TELEPORT_AGENT, 0, 26)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(runWorld(shape, {update({add}), update(row.first), update({row.away, row.back})}), "");
    }
    // Paused where an obstacle cut the floor from under it (its nearest
    // floor is elsewhere), put on the floor and back.
    Command narrow = command(Command::ADD_AGENTS, 139, 0);
    narrow.param.radius = 0.01f;
    narrow.param.maxSpeed = 1.0f;
    Command obstacle = command(Command::ADD_OBSTACLE, 25, 0);
    obstacle.radius = 3.0f;
    obstacle.height = 1e9f;
    const Command back = placed(Command::TELEPORT_AGENT, 0, 0, Command::BACK, 0);
    // Joined in the air beside a platform it is placed on, put on the
    // floor and back where it joined: it stays on the platform.
    Shape platform = shape;
    platform.origin = Shape::NEAR;
    platform.platforms = {{0, 0, 8, 13}};
    EXPECT_EQ(runWorld(platform, {update({placed(Command::ADD_AGENTS, 0, 22, Command::IN_THE_AIR, 0), back})}), "");
    // Walking, and put back while an agent joins beside it: that one
    // pushes it.
    Command walk = withCallback(command(Command::MOVE_AGENT), 2, {back});
    walk.inCallback[0].self = false;
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 0, 345), walk}, 1, NavMeshWorld::STEP_ZERO),
                               update({}),
                               update({command(Command::ADD_AGENTS, 0, 252)}, 1, NavMeshWorld::STEP_ZERO)}),
              "");
    EXPECT_EQ(runWorld(shape, {update({narrow}, 1, NavMeshWorld::STEP_TINY),
                               update({obstacle}, 1, NavMeshWorld::STEP_TINY),
                               update({command(Command::PAUSE_AGENT), back}, 1, NavMeshWorld::STEP_QUARTER)}),
              "");
}

// An agent grown wide in a callback is pushed by the agents it now
// reaches, as they are by it: the driver held it to where it was put.
TEST_F(NavWorldCases, anAgentGrownWideInACallbackIsPushedByThoseItReaches)
{
    Shape shape;
    shape.tileCells = 32;
    Command grow = command(Command::SET_AGENT);
    grow.setter = Command::SET_RADIUS;
    grow.value = 18.0f;
    // Teleported and grown in its own callback, beside another agent.
    const Command own =
        withCallback(command(Command::MOVE_AGENT, 0, 0), 3, {command(Command::TELEPORT_AGENT, 0, 7), grow});
    EXPECT_EQ(
        runWorld(shape, {update({command(Command::ADD_AGENTS, 0, 0), command(Command::ADD_AGENTS, 38, 0), own}, 4)}),
        "");
    // Grown in another's callback in the update it joined, narrow, just
    // out of that one's reach.
    Command other = withCallback(command(Command::MOVE_AGENT, 0, 0), 1, {grow});
    other.inCallback[0].self = false;
    other.inCallback[0].target = 1;
    Command narrow = command(Command::ADD_AGENTS, 0, 18);
    narrow.param.radius = 0.05f;
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 0, 0), other}), update({narrow})}), "");
}

// A move and then a teleport given in an agent's own callback while it is
// on a link: the teleport takes it off the link at its turn, and the move
// is taken there too (refused with one line when no floor lies near it).
// The driver had the move wait for the link's end.
TEST_F(NavWorldCases, aMoveAndATeleportInACallbackOnALinkAreTakenAtTheAgentsTurn)
{
    for (float walkableRadius : {0.0f, 1.2f})
    {
        SCOPED_TRACE(walkableRadius);
        Shape shape = linked(true);
        shape.walkableRadius = walkableRadius;
        const Command move = withCallback(command(Command::MOVE_AGENT, 0, 33), -1,
                                          {placed(Command::MOVE_AGENT, 0, 0, Command::IN_THE_AIR, 0),
                                           placed(Command::TELEPORT_AGENT, 0, 0, Command::IN_THE_AIR, 0)});
        EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 0, 78), move}, 90)}), "");
    }
    // Put on the floor and back where it stood on the link, it stays on the
    // link, and the move waits for the link's end.
    const Command there = command(Command::TELEPORT_AGENT, 0, 0);
    const Command back = placed(Command::TELEPORT_AGENT, 0, 0, Command::BACK, 0);
    const Command move =
        withCallback(command(Command::MOVE_AGENT, 0, 33), -1, {command(Command::MOVE_AGENT, 0, 0), there, back});
    EXPECT_EQ(runWorld(linked(true), {update({command(Command::ADD_AGENTS, 0, 78), move}, 90)}), "");
}

// A move waiting for an agent's next turn when the agent's own callback
// takes it out of the scene, swaps the mesh and brings it back: the rest of
// its turn runs in the new mesh's crowd, which takes the move there. The
// driver had it taken at the new mesh's first update, and heard that
// move's callback an update early.
TEST_F(NavWorldCases, aMoveWaitingAsItsAgentChangesMeshInItsCallbackIsTakenOnTheNewMesh)
{
    Shape shape;
    shape.tileCells = 32;
    const Command hop = withCallback(command(Command::MOVE_AGENT, 20, 20), 1,
                                     {command(Command::AGENT_LEAVES), command(Command::SWAP_MESH),
                                      command(Command::AGENT_ENTERS, 10, 10)});
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 10, 10)}), update({hop}),
                               update({command(Command::MOVE_AGENT, 40, 40)}, 3)}),
              "");
}

// A walker put within Detour's trigger of a link on its way (2.25 radii)
// is taken onto it at once and, in a long update, carried across it at the
// link's own pace, faster than it walks: the driver held it to its speed
// unless it was still on the link.
TEST_F(NavWorldCases, aWalkerPutBesideALinkMayBeAcrossItByTheUpdatesEnd)
{
    Shape shape = linked(false);
    shape.origin = Shape::NEAR;
    Command wide = command(Command::ADD_AGENTS, 21, 0);
    wide.param.radius = 18.0f;
    wide.param.maxAcceleration = 0.01f;
    wide.param.collisionQueryRange = 2.0f;
    for (const Command& add : {command(Command::ADD_AGENTS, 8, 14), wide})
    {
        SCOPED_TRACE(add.param.radius);
        EXPECT_EQ(runWorld(shape, {update({add, command(Command::MOVE_AGENT, 0, 60)}, 1, NavMeshWorld::STEP_SECOND)}),
                  "");
    }
}


// A walker of a radius of a millionth sent across a link steps to and fro
// past the link's start for ever: Detour takes an agent onto a link only
// within 2.25 radii of its start, and this one walks farther in a step.
// The driver judged its arrival; it now judges moves over links only for
// agents whose trigger spans a step of the crowd.
TEST_F(NavWorldCases, aWalkerTooNarrowForTheLinkTriggerIsNotHeldToArrive)
{
    Shape shape = linked(false);
    shape.tilesZ = 2;
    shape.origin = Shape::NEAR;
    Command add = command(Command::ADD_AGENTS, 0, 0);
    add.param.radius = 1e-6f;
    add.param.updateFlags = 0;
    EXPECT_EQ(runWorld(shape, {update({add, command(Command::MOVE_AGENT, 0, 65)})}), "");
}

// Agents joining in a callback beside an agent whose radius was narrowed
// after its turn in that update: the crowd still steps it at its old
// radius, and pushes them by that. The driver took its new radius at once.
TEST_F(NavWorldCases, agentsJoiningBesideOneNarrowedAfterItsTurnArePushedByItsOldRadius)
{
    Shape shape;
    shape.tileCells = 32;
    Command wide = command(Command::ADD_AGENTS, 7, 0);
    wide.param.radius = 7.2f;
    wide.param.maxAcceleration = 1e-6f;
    Command narrow = command(Command::INIT_AGENT);
    narrow.param.radius = 1.0f;
    Command crowd = command(Command::ADD_CROWD, 19, 0);
    crowd.count = 1;
    Command move = withCallback(command(Command::MOVE_AGENT, 0, 8), 2, {narrow, crowd});
    move.target = 1;
    move.inCallback[0].self = false;
    EXPECT_EQ(runWorld(shape, {update({wide}), update({command(Command::ADD_AGENTS, 11, 0), move}, 3)}), "");
}

// A node put there and back just after its agent's link ended in a long
// update: the agent stood short of the link's end, off the mesh, and the
// next update (of 0 s) dragged it 1.7 onto the floor.
TEST_F(NavWorldCases, anAgentWhoseLinkEndedInALongUpdateStandsAtItsEnd)
{
    Shape shape;
    shape.tilesZ = 2;
    shape.gapCells = 5;
    shape.links = {{4, true}};
    const Command move = withCallback(command(Command::MOVE_AGENT, 0, 33, 5), 1, {command(Command::MOVE_AGENT, 0, 0)});
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 0, 163)}, 1, NavMeshWorld::STEP_QUARTER),
                               update({move}, 1, NavMeshWorld::STEP_QUARTER), update({}),
                               update({}, 2, NavMeshWorld::STEP_QUARTER),
                               update({placed(Command::TELEPORT_AGENT, 0, 0, Command::BACK, 0)}, 1,
                                      NavMeshWorld::STEP_ZERO)}),
              "");
}

// A walker at a speed of 40 given a speed of 3.5 and no acceleration in its
// own callback, its node put there and back: it goes on at 40, as the crowd
// cannot slow it. The driver held it to its new speed.
TEST_F(NavWorldCases, aWalkerLeftNoAccelerationKeepsItsSpeed)
{
    Shape shape;
    shape.tileCells = 32;
    shape.origin = Shape::NEAR;
    Command fast = command(Command::ADD_AGENTS, 0, 0);
    fast.param.radius = 0.05f;
    fast.param.maxAcceleration = 1e4f;
    fast.param.maxSpeed = 40.0f;
    fast.param.updateFlags = 0;
    Command slow = command(Command::INIT_AGENT);
    slow.param.maxAcceleration = 0.0f;
    slow.param.maxSpeed = 3.5f;
    const Command move = withCallback(command(Command::MOVE_AGENT, 0, 7), 1,
                                      {placed(Command::TELEPORT_AGENT, 0, 0, Command::BACK, 0), slow});
    EXPECT_EQ(runWorld(shape, {update({fast, move})}), "");
}

// A walker sent to a goal on the floor's edge, by a wall, stood 0.63 from
// it for good, at 0.02 a second: the paused agent 3 away, beside its path
// and not beyond its goal, was within its collision query range, and
// Detour's avoidance, barring every velocity into the wall it touched,
// penalised every other for passing that agent on its side. With the
// paused agent gone the walker arrives.
TEST_F(NavWorldCases, aWalkerMayStopShortOfAGoalByAWallWithAnAgentWithinItsReach)
{
    Shape shape;
    shape.tilesX = 2;
    shape.origin = Shape::NEAR;
    Command toWall = withCallback(command(Command::MOVE_AGENT, 139, 407), 2, {command(Command::MOVE_AGENT, 676, 0, 6)});
    toWall.target = 15;
    Command teleport = placed(Command::TELEPORT_AGENT, 671, 92, Command::ON_MESH, 0);
    teleport.level = 4;
    Command air = placed(Command::MOVE_AGENT, 0, 0, Command::IN_THE_AIR, 0);
    air.level = 4;
    Command away = withCallback(command(Command::MOVE_AGENT, 0, 23, 4), 1, {air});
    away.inCallback[0].self = false;
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 13, 0, 6), command(Command::ADD_AGENTS, 237, 10)},
                                      1, NavMeshWorld::STEP_ZERO),
                               update({toWall, teleport, away}, 1, NavMeshWorld::STEP_ZERO),
                               update({command(Command::PAUSE_AGENT)}, 2, NavMeshWorld::STEP_TEN)}),
              "");
}

// A node teleported into the air in another agent's callback after its own
// agent's turn, then put there and back before the next update: back is
// where the crowd still has the agent, not where the node was left, so the
// agent is placed in the air at its next turn and says so.
TEST_F(NavWorldCases, aNodeMovedAfterItsTurnAndPutBackIsPlacedWhereTheCrowdHadIt)
{
    Shape shape;
    shape.tileCells = 8;
    Command air = placed(Command::TELEPORT_AGENT, 0, 0, Command::IN_THE_AIR, 0);
    air.level = 2;
    Command move = withCallback(command(Command::MOVE_AGENT, 0, 0, 2), 1, {air});
    move.target = 1;
    move.inCallback[0].self = false;
    Command back = placed(Command::TELEPORT_AGENT, 0, 0, Command::BACK, 0);
    back.level = 1;
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 0, 0, 1), command(Command::ADD_AGENTS, 0, 0, 3), move},
                                      1, NavMeshWorld::STEP_TINY),
                               update({}), update({back})}),
              "");
}

// An idle agent teleported in a later agent's callback, after its own turn,
// to just off the floor: its node stays where the game put it until its
// next turn, where the crowd places it at the nearest point of the mesh
// (1.05 in). The driver held it to that point at once.
TEST_F(NavWorldCases, anIdleAgentPutAfterItsTurnStandsWherePutUntilItsNextTurn)
{
    Shape shape;
    shape.tilesX = 5;
    shape.tileCells = 8;
    shape.origin = Shape::NEAR;
    Command teleport = placed(Command::TELEPORT_AGENT, 42, 19, Command::ANYWHERE, 0);
    teleport.level = 4;
    Command move = withCallback(command(Command::MOVE_AGENT, 0, 0, 3), 3, {teleport});
    move.target = 1;
    move.inCallback[0].self = false;
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS), command(Command::ADD_AGENTS)}, 1,
                                      NavMeshWorld::STEP_TEN),
                               update({move})}),
              "");
}

// An agent's callback, after the turn of an agent standing where it does,
// teleports that one beyond the edge and itself 0.3 aside: the crowd still
// has the other where it stood till its next turn, and it pushes the
// caller 0.3 further in a frame. The driver looked only where the other's
// node was put.
TEST_F(NavWorldCases, anAgentPutAfterItsTurnPushesFromWhereItStoodUntilItsNextTurn)
{
    Shape shape;
    shape.tileCells = 8;
    shape.origin = Shape::NEAR;
    Command away = placed(Command::TELEPORT_AGENT, 0, 0, Command::BEYOND_EDGE, 0);
    Command self = placed(Command::TELEPORT_AGENT, 246, 0, Command::ON_MESH, 7);
    self.level = 5;
    Command move = withCallback(command(Command::MOVE_AGENT, 0, 0, 1), 2, {away, self});
    move.target = 3;
    for (Command& c : move.inCallback)
        c.self = false;
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 0, 0, 3), command(Command::ADD_AGENTS)}),
                               update({move}, 1, NavMeshWorld::STEP_ZERO)}),
              "");
}

// An agent off the mesh put in the air over it before an update, placed
// there at its turn, then put back off the mesh where it stood, in a later
// agent's callback: its next turn places it afresh and says it found no
// floor near. The driver took the node back where it stood for one asking
// nothing, and heard no line.
TEST_F(NavWorldCases, aNodePutBackAfterItsTurnTookAPlaceIsPlacedAfresh)
{
    Shape shape;
    shape.tileCells = 8;
    shape.origin = Shape::NEAR;
    Command high = command(Command::ADD_AGENTS, 0, 0, 6);
    Command move = withCallback(command(Command::MOVE_AGENT, 0, 0, 1), 2,
                                {placed(Command::TELEPORT_AGENT, 0, 0, Command::BACK, 0)});
    move.target = 1;
    move.inCallback[0].self = false;
    move.inCallback[0].level = 1;
    Command air = placed(Command::TELEPORT_AGENT, 0, 0, Command::IN_THE_AIR, 0);
    air.level = 5;
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS)}, 1, NavMeshWorld::STEP_TEN),
                               update({placed(Command::TELEPORT_AGENT, 0, 0, Command::BEYOND_EDGE, 0)}),
                               update({high, move}), update({}, 1, NavMeshWorld::STEP_SECOND),
                               update({air}, 1, NavMeshWorld::STEP_TEN)}),
              "");
}

// One obstacle left, came back and left again among a hundred changes in one
// update, and the mesh kept its second removal, as its going would leave a
// tile the rebuild goes wrong on: the line is the later removal's.
TEST_F(NavWorldCases, aRemovalKeptAfterItsObstacleLeftOnceBeforeIsHeardAsTheLaterOne)
{
    Shape shape;
    shape.tilesX = 3;
    shape.tilesZ = 3;
    shape.tileCells = 8;
    shape.walkableRadius = 0.0f;
    shape.maxObstacles = 128;
    const float kInfinity = std::numeric_limits<float>::infinity();
    const auto obstacleAt = [](int kind, int target, int x, int z, int level, float radius, float height,
                               uint32_t sync, int count, int notFinite) {
        Command c = obstacleCommand(kind, x, z, level, radius, height, sync);
        c.target = target;
        c.count = count;
        c.notFinite = notFinite;
        return c;
    };
    const auto targeted = [](int kind, int target) {
        Command c = command(kind);
        c.target = target;
        return c;
    };
    EXPECT_EQ(runWithObstacles(shape,
                               {update({obstacleAt(Command::INIT_OBSTACLE, 0, 0, 0, 3, 2.0f, 0.3f, 2, 0, 0),
                                        targeted(Command::OBSTACLE_LEAVES, 0),
                                        obstacleAt(Command::MOVE_AND_RESIZE_OBSTACLE, 0, 0, 0, 1, 0.05f, 0.3f, 3, 0, 0),
                                        targeted(Command::OBSTACLE_LEAVES, 0),
                                        obstacleAt(Command::RESIZE_OBSTACLE, 0, 0, 0, 0, 0.05f, 2.0f, 3, 0, 0),
                                        targeted(Command::OBSTACLE_LEAVES, 0),
                                        obstacleAt(Command::MOVE_OBSTACLE, 0, 0, 0, 5, 5.0f, 1e+09f, 2, 0, 0),
                                        obstacleAt(Command::ADD_OBSTACLE_ROW, 0, 0, 0, 1, 0.6f, 2.0f, 2, 2, 0),
                                        obstacleAt(Command::ADD_OBSTACLE_ROW, 0, 0, 0, 1, 3.0f, 2.0f, 1, 3, 0),
                                        targeted(Command::OBSTACLE_ENTERS, 0),
                                        obstacleAt(Command::ADD_OBSTACLE_ROW, 0, 0, 0, 4, 0.2f, 4.0f, 3, 11, 0),
                                        obstacleAt(Command::ADD_OBSTACLE_ROW, 0, 0, 0, 0, 1.3f, 0.3f, 3, 0, 0),
                                        obstacleAt(Command::MOVE_OBSTACLE, 637, 261, 65, 4, 0.05f, 0.3f, 2, 0, 0),
                                        targeted(Command::OBSTACLE_LEAVES, 87),
                                        targeted(Command::OBSTACLE_ENTERS, 0),
                                        targeted(Command::OBSTACLE_ENTERS, 3),
                                        obstacleAt(Command::ADD_OBSTACLE_ROW, 0, 0, 0, 6, 1.3f, 2.0f, 2, 5, 1),
                                        obstacleAt(Command::ADD_OBSTACLE_ROW, 0, 0, 0, 4, 5.0f, 0.3f, 3, 9, 0),
                                        obstacleAt(Command::ADD_OBSTACLE, 0, 0, 0, 2, 2.0f, 2.0f, 2, 0, 0),
                                        obstacleAt(Command::ADD_OBSTACLE_ROW, 0, 0, 0, 5, 0.6f, kInfinity, 1, 2, 0),
                                        obstacleAt(Command::ADD_OBSTACLE, 0, 0, 0, 0, 0.2f, 2.0f, 2, 0, 0),
                                        obstacleAt(Command::ADD_OBSTACLE_ROW, 0, 202, 548, 6, 2.0f, 2.0f, 3, 7, 0),
                                        targeted(Command::OBSTACLE_ENTERS, 0),
                                        targeted(Command::OBSTACLE_LEAVES, 475)})}),
              "");
}

// An idle agent 8.85 from one grown to a radius of 7.2, just beyond its
// reach, was pushed 0.8 in a frame: an agent joining under the wide one
// pushed it 2.8 towards the idle one within the same crowd step. The driver
// held the idle one to where it stood.
TEST_F(NavWorldCases, anIdleAgentMayBePushedByOneThatAThirdPushesIntoIt)
{
    Shape shape;
    shape.tilesX = 3;
    shape.tilesZ = 3;
    shape.tileCells = 32;
    shape.walkableRadius = 0.3f;
    shape.maxObstacles = 128;
    shape.origin = Shape::AT_GRID_EDGE;
    shape.edgeAxes = 3;
    shape.edgeSides[0] = -1;
    shape.edgeSides[1] = 1;
    shape.edgeCells = 1;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Command a0 = addWith(0, 0, 2, {inf, 0.0f, 2.0f, 3.5f, 18.0f, 0.6f, 0.3f}, Command::IN_THE_AIR);
    a0.param.obstacleAvoidanceType = 8;
    Command a1 = addWith(484, 50, 3, {-1.0f, 18.0f, nan, 0.01f, 3.5f, 7.2f, 1.0f});
    a1.param.obstacleAvoidanceType = 8;
    Command setR = command(Command::SET_AGENT);
    setR.target = 17;
    setR.setter = Command::SET_RADIUS;
    setR.value = 7.2f;
    Command tele = placed(Command::TELEPORT_AGENT, 510, 296, Command::ON_MESH, 0);
    Command a2 = addWith(270, 419, 0, {0.6f, 1.0f, 0.3f, 0.01f, 3.5f, 0.3f, 0.01f});
    a2.count = 1;
    a2.param.queryFilterType = 254;
    NavMeshWorld::Covered covered;
    EXPECT_EQ(NavMeshWorld::run(kiln::testing::TestHome::makeTempDir("nav-world-case"), shape,
                                {update({a0, a1}, 1, NavMeshWorld::STEP_SECOND), update({setR}),
                                 update({tele, a2}, 1, NavMeshWorld::STEP_TINY)},
                                NavMeshWorld::Mix(), covered),
              "");
}

// An agent of radius 7.2 taken onto a link at once (its trigger reaches
// 16.2), which its own callback puts back where it stood and then completes
// the link of: the crowd moves it from the link's end, 3 from where it
// stood, towards there. The driver held it to where it was put.
TEST_F(NavWorldCases, anAgentPutBackWhoseLinkTheGameCompletesStandsByTheLinksEnd)
{
    Shape shape;
    shape.tilesX = 2;
    shape.tilesZ = 3;
    shape.tileCells = 32;
    shape.walkableRadius = 0.0f;
    shape.maxObstacles = 128;
    shape.gapCells = 4;
    shape.links = {{4, true}};
    const float inf = std::numeric_limits<float>::infinity();
    Command add = addWith(0, 97, 5, {2.0f, inf, 2.0f, 18.0f, 0.01f, 2.0f, -inf});
    add.param.queryFilterType = 8;
    Command back = placed(Command::TELEPORT_AGENT, 0, 0, Command::BACK, 0);
    Command move = withCallback(placed(Command::MOVE_AGENT, 0, 0, Command::ON_MESH, 0), 1,
                                {back, command(Command::COMPLETE_LINK)});
    move.level = 5;
    Command leaves = command(Command::OBSTACLE_LEAVES);
    Command init = addWith(0, 0, 0, {7.2f, 18.0f, 1e-6f, 0.01f, 7.2f, 0.05f, 7.2f}, Command::IN_THE_AIR);
    init.kind = Command::INIT_AGENT;
    init.param.queryFilterType = 253;
    NavMeshWorld::Covered covered;
    EXPECT_EQ(NavMeshWorld::run(kiln::testing::TestHome::makeTempDir("nav-world-case"), shape,
                                {update({leaves}), update({add}, 1, NavMeshWorld::STEP_ZERO),
                                 update({move, leaves, init}, 1, NavMeshWorld::STEP_ZERO)},
                                NavMeshWorld::Mix(), covered),
              "");
}

// A walker of radius 7.2 through a crowd and rows of idle agents pressed
// three of them into the floor's corner, where they stood on one point; a
// walker among them was held apart from the others.
TEST_F(NavWorldCases, agentsPressedIntoACornerByOneFarWiderMayStandOnOnePoint)
{
    Shape shape;
    shape.tileCells = 32;
    shape.walkableRadius = 0.0f;
    shape.maxObstacles = 128;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Command add = addWith(0, 281, 3, {7.2f, 3.5f, 0.49f, nan, 0.48f, 18.0f, 1e-6f});
    Command move = placed(Command::MOVE_AGENT, 109, 279, Command::ON_MESH, 0);
    move.level = 4;
    Command passing = command(Command::ADD_PASSING);
    passing.count = 2;
    Command crowd = command(Command::ADD_CROWD, 631, 59);
    crowd.count = 2;
    EXPECT_EQ(runWorld(shape, {update({add, move, passing}, 226), update({crowd}, 139)}, true), "");
}

// An agent whose destination an obstacle covered while it walked (the
// crowd let the move go) left its crowd and joined again in the air: the
// move it carried was refused where it joined, with one line. The engine
// carried only moves the crowd still held, and said nothing.
TEST_F(NavWorldCases, aMoveTheCrowdLetGoOfGoesWithItsAgentWhenItLeaves)
{
    Shape shape;
    shape.tilesX = 3;
    shape.tilesZ = 2;
    shape.tileCells = 8;
    shape.walkableRadius = 0.1f;
    shape.maxObstacles = 8;
    Command add = addWith(0, 0, 2, {1.0f, 18.0f, 2.0f, 7.2f, 0.05f, 2.0f, 1.0f});
    Command all = placed(Command::MOVE_ALL_AGENTS, 75, 111, Command::ON_MESH, 0);
    all.level = 3;
    Command obstacle = obstacleCommand(Command::MOVE_OBSTACLE, 268, 113, 0, 0.6f, 2.0f, 2);
    Command enters = placed(Command::AGENT_ENTERS, 0, 0, Command::IN_THE_AIR, 0);
    enters.level = 1;
    EXPECT_EQ(runWorld(shape, {update({add, all, obstacle}, 1, NavMeshWorld::STEP_TINY),
                               update({}, 1, NavMeshWorld::STEP_TEN),
                               update({command(Command::AGENT_LEAVES), enters})}),
              "");
}

// An obstacle joined in a callback at a point not finite said its refusal
// there; given a height anew in the same callback, it said the refusal again
// at its next turn, both read at the update's end. The driver heard one line
// for each obstacle in what it read, however often it was given anew.
TEST_F(NavWorldCases, anObstacleRefusedInACallbackAndGivenAHeightThereSaysEachRefusal)
{
    Shape shape;
    shape.tilesX = 4;
    shape.tilesZ = 5;
    shape.tileCells = 8;
    shape.walkableRadius = 1.2f;
    shape.maxObstacles = 8;
    shape.origin = Shape::FAR;
    shape.far = 0;
    shape.gapCells = 4;
    shape.links = {{4, false}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Command add = addWith(0, 0, 5, {2.0f, -1.0f, 0.05f, 18.0f, 2.0f, 7.2f, 0.01f});
    add.param.queryFilterType = 254;
    Command obstacle = obstacleCommand(Command::ADD_OBSTACLE, 0, 0, 1, 0.2f, 0.3f, 1);
    obstacle.notFinite = 1;
    Command resize = obstacleCommand(Command::RESIZE_OBSTACLE, 0, 0, 3, nan, 4.0f, 3);
    Command move = withCallback(placed(Command::MOVE_AGENT, 0, 0, Command::ON_MESH, 0), 3, {obstacle, resize});
    move.level = 6;
    move.inCallback[1].self = false;
    EXPECT_EQ(runWithObstacles(shape, {update({add, move}, 1, NavMeshWorld::STEP_SECOND)}), "");
}

// A big obstacle and a row of small ones added beside rows of idle agents
// are taken in one update, some before the crowd's step and the rest after
// it: the crowd put an agent whose floor went at the nearest point of a
// polygon that was gone by the update's end, 3.4 from where it stood, for a
// placement box of 1.2. The driver looked for that point on the mesh as the
// update left it.
TEST_F(NavWorldCases, anAgentWhoseFloorIsCutWithinTheUpdateStandsOnTheFloorLeftInItsTile)
{
    Shape shape;
    shape.tilesX = 2;
    shape.tilesZ = 2;
    shape.tileCells = 24;
    shape.walkableRadius = 0.0f;
    shape.maxObstacles = 8;
    shape.origin = Shape::NEAR;
    Command passing = command(Command::ADD_PASSING);
    passing.count = 3;
    Command obstacle = obstacleCommand(Command::ADD_OBSTACLE, 548, 457, 4, 5.0f, 2.0f, 3);
    Command row = obstacleCommand(Command::ADD_OBSTACLE_ROW, 0, 2, 0, 3.0f, 2.0f, 3);
    row.count = 9;
    Command moved = obstacleCommand(Command::MOVE_OBSTACLE, 51, 703, 3, 0.2f, -2.0f, 3);
    moved.target = 1;
    EXPECT_EQ(runWithObstacles(shape, {update({passing, obstacle, row, moved}, 1, NavMeshWorld::STEP_TINY)}), "");
}

// An obstacle of height 0 half a metre below the floor stood on no tile;
// given a radius and height reaching the floor while two rows of small
// obstacles and a removal the mesh kept held every obstacle of the tile
// cache, it stayed where it stood under its id, saying nothing, and waited
// for room. The driver took it for a move refused without a word. Its
// node following it too (sync 3), the engine put its size back to the one
// it stood with after the update, and the resize was lost.
TEST_F(NavWorldCases, anObstacleOnNoTileWaitsSilentlyForRoomToMoveOntoTiles)
{
    for (const uint32_t sync : {1u, 3u})
    {
        SCOPED_TRACE(sync);
        Shape shape;
        shape.tilesX = 5;
        shape.tilesZ = 3;
        shape.tileCells = 8;
        shape.walkableRadius = 0.0f;
        shape.maxObstacles = 16;
        shape.origin = Shape::NEAR;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        Command reheight = obstacleCommand(Command::REHEIGHT_OBSTACLE, 0, 0, 1, 1.3f, nan, sync);
        Command init = obstacleCommand(Command::INIT_OBSTACLE, 0, 0, 1, 2.0f, 2.0f, 2);
        Command row = obstacleCommand(Command::ADD_OBSTACLE_ROW, 77, 389, 0, 5.0f, 0.3f, 2);
        row.count = 1;
        Command leaves = command(Command::OBSTACLE_LEAVES);
        leaves.target = 2;
        Command otherRow = obstacleCommand(Command::ADD_OBSTACLE_ROW, 0, 2, 6, 3.0f, 0.3f, 2);
        otherRow.count = 1;
        EXPECT_EQ(runWithObstacles(shape, {update({reheight}, 1, NavMeshWorld::STEP_QUARTER),
                                           update({init, row, leaves, otherRow}, 1, NavMeshWorld::STEP_QUARTER)}),
                  "");
    }
}

// An obstacle on no tile, its node following it, was moved onto tiles
// wider than it may be marked on: the move was refused with its line and
// the node shown where the obstacle stands. The driver took it for a move
// waiting for room in a full tile cache, which keeps the node where the
// game put it.
TEST_F(NavWorldCases, aMoveRefusedWhileTheTileCacheIsFullShowsTheObstacleWhereItStands)
{
    Shape shape;
    shape.tilesX = 3;
    shape.tilesZ = 3;
    shape.tileCells = 8;
    shape.walkableRadius = 0.0f;
    shape.maxObstacles = 8;
    shape.platforms = {{0, 0, 1, 1}};
    shape.origin = Shape::FAR;
    shape.far = 0;
    const float inf = std::numeric_limits<float>::infinity();
    Command resize = obstacleCommand(Command::RESIZE_OBSTACLE, 0, 0, 2, 5.0f, inf, 3);
    Command reheight = obstacleCommand(Command::REHEIGHT_OBSTACLE, 0, 0, 3, 0.05f, 0.3f, 3);
    Command row = obstacleCommand(Command::ADD_OBSTACLE_ROW, 0, 2, 0, 1.3f, 2.0f, 2);
    row.count = 1;
    Command moved = obstacleCommand(Command::MOVE_OBSTACLE, 0, 0, 0, 3.0f, 2.0f, 2);
    Command leaves = command(Command::OBSTACLE_LEAVES);
    leaves.target = 1;
    EXPECT_EQ(runWithObstacles(shape, {update({resize, reheight, row, moved, leaves, command(Command::OBSTACLE_ENTERS)},
                                              1, NavMeshWorld::STEP_QUARTER)}),
              "");
}

// A crowd joined beside an obstacle grown to radius 5; the tile cache built
// the tiles under it anew after the crowd's step, and at the next update
// the crowd, finding an agent's polygon gone, put it at the nearest point of
// a polygon of the mesh as it then was, 2.6 from where the game had just
// put it back. The driver looked for that point on the mesh as the update
// left it.
TEST_F(NavWorldCases, anAgentWhoseTileIsBuiltAnewStandsOnTheFloorTheCrowdFoundInIt)
{
    Shape shape;
    shape.tilesX = 3;
    shape.tilesZ = 3;
    shape.tileCells = 32;
    shape.walkableRadius = 0.1f;
    shape.origin = Shape::FAR;
    shape.far = 0;
    const float inf = std::numeric_limits<float>::infinity();
    Command first = obstacleCommand(Command::MOVE_OBSTACLE, 453, 121, 1, 0.6f, inf, 1);
    Command crowd = command(Command::ADD_CROWD, 269, 145);
    crowd.count = 2;
    Command grown = obstacleCommand(Command::RESIZE_OBSTACLE, 0, 0, 1, 5.0f, 2.0f, 1);
    Command back = placed(Command::TELEPORT_AGENT, 0, 0, Command::BACK, 61);
    back.level = 6;
    Command moved = obstacleCommand(Command::MOVE_OBSTACLE, 0, 0, 4, 3.0f, 2.0f, 2);
    EXPECT_EQ(
        runWithObstacles(shape, {update({first, crowd, grown}, 1, NavMeshWorld::STEP_QUARTER), update({back, moved})}),
        "");
}

// An agent the crowd stopped as an obstacle cut its floor stood again at
// its turn on the floor nearest, as the obstacle shrank; a later agent's
// callback then paused it, and it held there. The driver held it to where
// its node stood before its turn.
TEST_F(NavWorldCases, anAgentPausedAfterItStoodAgainAtItsTurnHoldsWhereItStood)
{
    Shape shape;
    shape.tilesX = 3;
    shape.tilesZ = 3;
    shape.tileCells = 8;
    shape.walkableRadius = 0.0f;
    shape.maxObstacles = 4;
    shape.gapCells = 4;
    shape.links = {{4, false}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Command obstacle = obstacleCommand(Command::ADD_OBSTACLE, 7, 347, 1, 2.0f, 2.0f, 3);
    Command inTheAir = addWith(0, 0, 0, {0.05f, 18.0f, 1.0f, 1e-6f, 2.0f, 0.01f, 3.5f}, Command::IN_THE_AIR);
    inTheAir.count = 2;
    inTheAir.param.queryFilterType = 8;
    Command onMesh = addWith(69, 24, 4, {0.6f, nan, 2.0f, 0.01f, 1.0f, -3.0f, 2.0f});
    Command leaves = command(Command::OBSTACLE_LEAVES);
    Command grown = obstacleCommand(Command::RESIZE_OBSTACLE, 7, 574, 0, 3.0f, 1e9f, 3);
    Command shrunk = obstacleCommand(Command::RESIZE_OBSTACLE, 0, 0, 6, 2.0f, 0.3f, 1);
    Command passing = command(Command::ADD_PASSING);
    passing.count = 3;
    Command pause = command(Command::PAUSE_AGENT);
    pause.target = 3;
    Command move = placed(Command::MOVE_AGENT, 0, 0, Command::ON_MESH, 9);
    move.callbackAt = 1;
    move.inCallback = {pause};
    EXPECT_EQ(runWithObstacles(shape, {update({obstacle}, 1, NavMeshWorld::STEP_SECOND),
                                       update({inTheAir, onMesh, leaves, grown}, 1, NavMeshWorld::STEP_SECOND),
                                       update({shrunk, passing, move}, 1, NavMeshWorld::STEP_QUARTER)}),
              "");
}

// A walker of speed 7.2 and acceleration 0.52, at full speed, was sent the
// other way: it ran on 50 before it turned at that acceleration, and came
// back 0.03 s past the bound the driver gave a walk from a standstill.
TEST_F(NavWorldCases, aWalkerSentBackAtFullSpeedMayRunOnAsFarAsItTakesToTurn)
{
    Shape shape;
    shape.tilesX = 2;
    shape.tileCells = 48;
    const float inf = std::numeric_limits<float>::infinity();
    Command add = addWith(97, 89, 6, {-inf, 18.0f, 0.52f, 7.2f, 18.0f, -1e-6f, 7.2f});
    Command all = placed(Command::MOVE_ALL_AGENTS, 82, 0, Command::ON_MESH, 0);
    Command back = placed(Command::MOVE_AGENT, 60, 363, Command::ON_MESH, 0);
    back.level = 6;
    EXPECT_EQ(runWorld(shape, {update({add, all}, 143), update({back})}, true), "");
}

// Obstacles joined, one came and went, and a tall one was moved, all before
// the first update, with room in the tile cache for four: the move needed
// room, and the gate took the requests first, building the tall one where
// it had joined, ahead of the crowd's step. Agents joined beside that place
// were thrown 2.4 onto floor the gate's update then rebuilt.
TEST_F(NavWorldCases, agentsBesideAnObstacleMovedBeforeItsAddWasTakenStayWherePut)
{
    Shape shape;
    shape.tilesX = 3;
    shape.tilesZ = 4;
    shape.tileCells = 16;
    shape.walkableRadius = 0.3f;
    shape.maxObstacles = 4;
    shape.platforms = {{0, 0, 1, 1}, {0, 0, 1, 1}};
    Command passing = command(Command::ADD_PASSING);
    passing.count = 2;
    EXPECT_EQ(runWithObstacles(shape, {update({obstacleCommand(Command::MOVE_OBSTACLE, 0, 0, 0, 3.0f, 0.3f, 1),
                                               command(Command::OBSTACLE_LEAVES),
                                               obstacleCommand(Command::MOVE_OBSTACLE, 601, 178, 3, 5.0f, 1e9f, 3),
                                               obstacleCommand(Command::MOVE_OBSTACLE, 260, 44, 0, 5.0f, 2.0f, 3),
                                               passing, obstacleCommand(Command::ADD_OBSTACLE, 0, 0, 0, 5.0f, 2.0f, 3),
                                               command(Command::OBSTACLE_ENTERS)})}),
              "");
}

// An obstacle joined far out, then given a height whose box would reach
// more tiles than the tile cache marks it on, before the tile cache took
// its add: the move was refused, said so, and the obstacle stood as it
// joined. The driver took the unchanged id for a move made within the add.
TEST_F(NavWorldCases, aMoveRefusedBeforeTheTileCacheTookTheAddLeavesTheObstacleAsItJoined)
{
    Shape shape;
    shape.tilesX = 3;
    shape.tilesZ = 4;
    shape.tileCells = 12;
    shape.platforms = {{21, 0, 28, 16}};
    shape.origin = Shape::FAR;
    shape.far = 0;
    shape.gapCells = 4;
    shape.links = {{4, false}};
    EXPECT_EQ(runWorld(shape, {update({obstacleCommand(Command::ADD_OBSTACLE, 101, 489, 0, 3.0f, 2.0f, 1),
                                       obstacleCommand(Command::REHEIGHT_OBSTACLE, 0, 0, 1, 1.3f, 4.0f, 3)})}),
              "");
}

// A walker of speed 0.1 at the grid's far edge, 117,900 from the origin
// where floats are 1/128 apart, walked 1.13 in an update of 10 s: each of
// the crowd's 40 steps put it at the nearest float of each axis, 13%
// further than its speed took it.
TEST_F(NavWorldCases, aSlowWalkerFarFromTheOriginStepsByWholeFloats)
{
    Shape shape;
    shape.tileCells = 32;
    shape.walkableRadius = 1.2f;
    shape.origin = Shape::AT_GRID_EDGE;
    shape.edgeAxes = 3;
    shape.edgeSides[0] = -1;
    shape.edgeSides[1] = 1;
    shape.edgeCells = 1;
    const float inf = std::numeric_limits<float>::infinity();
    Command add = addWith(0, 0, 1, {0.3f, 0.01f, 2.0f, 0.1f, 0.3f, 0.05f, -inf});
    Command move = placed(Command::MOVE_AGENT, 23, 159, Command::IN_THE_AIR, 0);
    move.level = 4;
    Command grow = command(Command::SET_AGENT);
    grow.setter = 0;
    grow.value = 7.2f;
    move = withCallback(move, 3, {grow});
    EXPECT_EQ(runWorld(shape, {update({add, move}, 1, NavMeshWorld::STEP_TEN)}), "");
}

// An obstacle of radius 3 covered a walker's goal for 8 updates and left:
// the crowd had moved the goal to the obstacle's rim, and the walker stood
// there for good, 3 short, its move still under way.
TEST_F(NavWorldCases, aWalkerWhoseGoalWasCoveredForAWhileArrivesOnceTheObstacleGoes)
{
    Shape shape;
    shape.tileCells = 32;
    const Command cover = obstacleCommand(Command::COVER_GOAL, 0, 0, 0, 3.0f, 2.0f, 3);
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 10, 10), command(Command::MOVE_AGENT, 100, 100)}, 20),
                               update({cover}, 8), update({command(Command::OBSTACLE_LEAVES)}, 400)}),
              "");
}

// Three agents put on the floor before the first update, under an obstacle
// of radius 5 whose node left the scene and entered again, with more
// obstacles joining than the tile cache has room for. The pass taken early
// for room cut the floor under them before the crowd's step, which put one
// on the nearest floor left, 4 away; the obstacle taken after the step
// covered that floor. The driver held the agent to floor the mesh still
// had at the update's end.
TEST_F(NavWorldCases, agentsOnFloorCutByAnObstacleThatLeftAndCameBackBeforeItsAddWasTaken)
{
    Shape shape;
    shape.tilesX = 4;
    shape.tilesZ = 1;
    shape.tileCells = 24;
    shape.walkableRadius = 0.3f;
    shape.maxObstacles = 4;
    EXPECT_EQ(runWithObstacles(
                  shape, {update({obstacleCommand(Command::RESIZE_OBSTACLE, 6, 6, 0, 0.05f, 4.0f, 2),
                                  obstacleCommand(Command::ADD_OBSTACLE, 664, 149, 0, 5.0f, 2.0f, 3),
                                  obstacleCommand(Command::ADD_OBSTACLE, 0, 0, 1, 5.0f, 2.0f, 1),
                                  []
                                  {
                                      Command c = addWith(84, 0, 0, {-1e-6f, 2.0f, 18.0f, 0.6f, 40.0f, 7.2f, 10000.0f});
                                      c.count = 2;
                                      c.param.obstacleAvoidanceType = 8;
                                      return c;
                                  }(),
                                  command(Command::OBSTACLE_LEAVES), command(Command::OBSTACLE_ENTERS),
                                  obstacleCommand(Command::ADD_OBSTACLE, 482, 461, 0, 2.0f, 0.3f, 2)},
                                 1, NavMeshWorld::STEP_ZERO)}),
              "");
}

// A walker's callback put its own node elsewhere, put another's node (whose
// turn had passed) in the air far away, and grew its own radius to 3.5. The
// other still stood in the crowd where its turn had left it, 3.5 from the
// grown walker, and pushed it 0.26 within the frame.
TEST_F(NavWorldCases, anAgentGrownBesideOnePutAfterItsTurnIsPushedFromWhereTheCrowdHasIt)
{
    Shape shape;
    shape.tilesX = 5;
    shape.tilesZ = 6;
    shape.tileCells = 16;
    shape.walkableRadius = 0.0f;
    shape.maxObstacles = 128;
    shape.origin = Shape::NEAR;
    shape.gapCells = 4;
    shape.links = {{4, false}};
    Command first = withCallback(command(Command::MOVE_AGENT, 0, 0, 6), 1, {command(Command::MOVE_AGENT, 404, 0, 2)});
    Command teleportIn = placed(Command::TELEPORT_AGENT, 432, 239, Command::ON_MESH, 0);
    teleportIn.level = 5;
    Command air = placed(Command::TELEPORT_AGENT, 0, 23, Command::IN_THE_AIR, 0);
    Command grow = command(Command::SET_AGENT);
    grow.target = 7;
    grow.setter = Command::SET_RADIUS;
    grow.value = 3.5f;
    Command second = withCallback(command(Command::MOVE_AGENT, 0, 0, 6), 2, {teleportIn, air, grow});
    second.target = 3;
    second.inCallback[1].self = false;
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS)}, 1, NavMeshWorld::STEP_ZERO),
                               update({first}, 1, NavMeshWorld::STEP_TINY),
                               update({command(Command::ADD_AGENTS, 0, 0, 5), second}),
                               update({placed(Command::TELEPORT_AGENT, 744, 436, Command::ON_MESH, 0)}, 1,
                                      NavMeshWorld::STEP_SECOND)}),
              "");
}

// A walker of radius 0.01 and acceleration 0.51 with a top speed of 18, far
// out by the grid's edge, walking when its callback sent it 3.6 aside,
// circled its goal 0.6 away for 74 s: the crowd slowed it only within 0.02
// of the goal. The mesh now brakes it in time.
TEST_F(NavWorldCases, aWalkerThatCannotStopWithinTwoRadiiOfItsGoalArrivesRatherThanCirclingIt)
{
    Shape shape;
    shape.tilesX = 2;
    shape.tilesZ = 2;
    shape.tileCells = 32;
    shape.walkableRadius = 0.1f;
    shape.origin = Shape::AT_GRID_EDGE;
    shape.edgeAxes = 2;
    shape.edgeSides[0] = 1;
    shape.edgeSides[1] = -1;
    shape.edgeCells = 0;
    shape.gapCells = 5;
    shape.links = {{4, false}, {21, true}};
    Command add = addWith(0, 0, 6, {0.01f, -1.0f, 0.51f, -std::numeric_limits<float>::infinity(), 2.0f, 2.0f, 0.01f}, Command::IN_THE_AIR);
    Command init = addWith(0, 0, 6, {-1e-6f, -1.0f, -1e-6f, 18.0f, std::numeric_limits<float>::quiet_NaN(), 18.0f, 3.5f}, Command::IN_THE_AIR);
    init.kind = Command::INIT_AGENT;
    init.param.queryFilterType = 254;
    Command enters = placed(Command::AGENT_ENTERS, 375, 581, Command::ON_MESH, 0);
    enters.level = 4;
    Command move = withCallback(command(Command::MOVE_AGENT, 0, 0, 6), 1, {command(Command::MOVE_AGENT, 409, 95, 0)});
    EXPECT_EQ(runWorld(shape, {update({add}), update({command(Command::AGENT_LEAVES), init}, 1, NavMeshWorld::STEP_SECOND),
                               update({enters}), update({move}, 1, NavMeshWorld::STEP_TEN)}),
              "");
}

// An agent joined where an obstacle of radius 5 had taken the whole floor
// of a one-tile mesh, and stood there, stopped; the obstacle went in the
// same update, and resume() had the crowd look for floor where the agent
// stood, and put it on the floor now there, 1.3 away. The driver held it
// to the place it joined, as one put off the mesh.
TEST_F(NavWorldCases, anAgentResumedWhereTheFloorCameBackStandsOnIt)
{
    Shape shape;
    shape.origin = Shape::NEAR;
    Command leaves = command(Command::OBSTACLE_LEAVES);
    leaves.radius = 5.0f;
    leaves.height = 4.0f;
    EXPECT_EQ(runWorld(shape, {update({leaves}),
                               update({leaves, command(Command::ADD_AGENTS, 0, 0, 3)}, 1, NavMeshWorld::STEP_ZERO),
                               update({command(Command::RESUME_AGENT)})}),
              "");
}

// A walker grown to a radius of 7.2 (and an acceleration of 0) in its own
// callback, which also had an agent of radius 3.5 join beside it: within
// the update's step the walker pushed the newcomer into an idle agent 9
// away, 1.2 in a frame. The driver judged chains of pushes only after each
// update, for the next.
TEST_F(NavWorldCases, anAgentGrownInItsCallbackPushesAlongChainsInThatUpdate)
{
    Shape shape;
    shape.tilesX = 2;
    shape.tilesZ = 1;
    shape.tileCells = 32;
    Command first = addWith(333, 0, 2, {0.3f, 0.6f, 3.5f, 7.2f, 0.05f, 0.6f, 0.01f});
    Command init = addWith(0, 0, 1, {7.2f, 2.0f, 0.0f, 7.2f, 0.05f, 7.2f, 0.6f});
    init.kind = Command::INIT_AGENT;
    init.param.obstacleAvoidanceType = 8;
    init.param.queryFilterType = 8;
    Command added = addWith(53, 332, 0, {3.5f, 0.01f, 2.0f, 0.3f, 7.2f, 0.6f, -std::numeric_limits<float>::infinity()});
    Command move = withCallback(command(Command::MOVE_AGENT, 0, 0, 0), 2, {init, added});
    Command second = addWith(401, 0, 5, {-3.0f, -1e-6f, 3.5f, 7.2f, -1.0f, 10000.0f, 0.05f});
    second.param.queryFilterType = 8;
    EXPECT_EQ(runWorld(shape, {update({first, move, second})}), "");
}

// An agent put on the floor and paused between updates, then, in a later
// agent's callback, put elsewhere and back where its turn had placed it:
// it stands where its turn placed it. The driver held it to where it stood
// before that place.
TEST_F(NavWorldCases, aPausedAgentPutBackWhereItsTurnPlacedItStandsThere)
{
    Shape shape;
    shape.origin = Shape::NEAR;
    Command second = command(Command::ADD_AGENTS, 0, 0, 4);
    Command back = placed(Command::TELEPORT_AGENT, 0, 0, Command::BACK, 0);
    back.level = 2;
    Command move = withCallback(placed(Command::MOVE_AGENT, 19, 19, Command::ANYWHERE, 3), 1, {back});
    move.level = 1;
    move.inCallback[0].self = false;
    Command pause = command(Command::PAUSE_AGENT);
    EXPECT_EQ(runWorld(shape, {update({command(Command::ADD_AGENTS, 0, 0, 6)}),
                               update({second, move}, 1, NavMeshWorld::STEP_TINY),
                               update({placed(Command::TELEPORT_AGENT, 0, 7, Command::ON_MESH, 0), pause}, 1,
                                      NavMeshWorld::STEP_TEN)}),
              "");
}

// An obstacle of radius 5 taken after the crowd's step cut the floor under
// an agent; before the next update the game put the agent back where it
// stood and the obstacle left. At that update's step the crowd found the
// agent off its polygon and put it on the nearest floor, 2.8 away. The
// driver looked for cut floor only where an obstacle was in the scene, and
// none was any more.
TEST_F(NavWorldCases, anAgentOnFloorCutAsItsObstacleLeftStandsWhereTheCrowdFoundFloor)
{
    Shape shape;
    shape.tilesX = 1;
    shape.tilesZ = 4;
    shape.tileCells = 12;
    shape.walkableRadius = 1.2f;
    shape.maxObstacles = 16;
    shape.platforms = {{0, 0, 1, 1}, {0, 0, 1, 1}};
    shape.gapCells = 4;
    shape.links = {{4, false}};
    Command resize = obstacleCommand(Command::RESIZE_OBSTACLE, 0, 0, 0, 5.0f, 2.0f, 3);
    Command add = addWith(0, 499, 3, {0.6f, 7.2f, 0.3f, 0.3f, 18.0f, 18.0f, 1e-6f}, Command::IN_THE_AIR);
    Command back = placed(Command::TELEPORT_AGENT, 0, 0, Command::BACK, 0);
    Command leaves = obstacleCommand(Command::OBSTACLE_LEAVES, 0, 0, 3, 0.6f, -2.0f, 3);
    EXPECT_EQ(runWithObstacles(shape, {update({resize, add}, 1, NavMeshWorld::STEP_QUARTER), update({back, leaves})}),
              "");
}

// Two agents of radius 3.5 joined 0.6 apart, and a walker's callback had a
// third join 5 from them in the next update: within that update's step the
// pair, pushing each other apart, pushed the newcomer 0.3. The driver
// judged chains of pushes for an agent put inside an update only after it.
TEST_F(NavWorldCases, anAgentJoinedInACallbackIsPushedAlongChainsInThatUpdate)
{
    Shape shape;
    shape.tileCells = 32;
    shape.walkableRadius = 0.3f;
    shape.origin = Shape::AT_GRID_EDGE;
    shape.edgeAxes = 1;
    shape.edgeSides[0] = 1;
    shape.edgeSides[1] = 1;
    shape.edgeCells = -1;
    shape.gapCells = 4;
    shape.links = {{4, false}};
    Command first = addWith(0, 0, 3, {-1e-6f, 0.05f, 0.05f, 18.0f, -1.0f, 0.6f, 0.05f});
    first.param.queryFilterType = 20;
    Command joined = addWith(0, 85, 2, {0.01f, 0.01f, 0.6f, 7.2f, 10000.0f, 2.0f, 7.2f});
    Command move = withCallback(command(Command::MOVE_AGENT, 0, 0, 4), 1, {joined});
    Command pair = addWith(164, 0, 0,
                           {3.5f, -1.0f, 0.6f, 0.01f, 3.5f, std::numeric_limits<float>::quiet_NaN(), 0.01f});
    pair.count = 1;
    pair.param.obstacleAvoidanceType = 8;
    pair.param.queryFilterType = 255;
    EXPECT_EQ(runWorld(shape, {update({first}, 1, NavMeshWorld::STEP_SECOND), update({move}), update({pair})}), "");
}

// A walker put on the mesh's nearest floor landed on the border between
// two tiles 150 from the origin, where the file's tiles missed each other
// by a float's spacing; pushed by its neighbours a hair across the border,
// it stood on neither tile, and the crowd threw it to the nearest wall, 4.2
// off, in one frame at a speed of 1.
TEST_F(NavWorldCases, aWalkerPushedAcrossTheBorderBetweenTwoTilesIsNotThrownToAWall)
{
    Shape shape;
    shape.tilesX = 3;
    shape.tilesZ = 3;
    shape.tileCells = 24;
    shape.platforms = {{0, 0, 1, 1}};
    shape.origin = Shape::NEAR;
    Command one = command(Command::ADD_CROWD, 17, 138);
    one.count = 2;
    Command two = command(Command::ADD_CROWD, 0, 76);
    two.count = 2;
    Command init = addWith(0, 0, 1, {0.6f, 2.0f, 8.0f, 1.0f, 7.2f, 18.0f, 10000.0f}, Command::IN_THE_AIR);
    init.kind = Command::INIT_AGENT;
    init.target = 343;
    init.param.updateFlags = 4;
    init.param.obstacleAvoidanceType = 254;
    Command all = command(Command::MOVE_ALL_AGENTS, 0, 0, 1);
    EXPECT_EQ(runWorld(shape, {update({one, two, init, all})}), "");
}

// A walker's node, put in the air by another's callback after its turn,
// stayed there while the crowd walked the agent on 2.1; at its next turn
// its own callback put the node back where it was last shown. The engine
// took a node back there for one asking nothing, and the agent went on
// from where the crowd had it, 2.2 from where the game put it.
TEST_F(NavWorldCases, aNodePutBackWhereItWasLastShownIsPlacedThere)
{
    Shape shape;
    shape.tilesX = 2;
    shape.tilesZ = 2;
    shape.tileCells = 16;
    shape.gapCells = 4;
    shape.links = {{4, false}};
    const auto add = [&](int level) { return command(Command::ADD_AGENTS, 0, 0, level); };
    const auto inAir = [&](int target) {
        Command c = placed(Command::TELEPORT_AGENT, 0, 0, Command::IN_THE_AIR, target);
        c.level = 4;
        return c;
    };
    Command moveOne = withCallback(command(Command::MOVE_AGENT, 0, 0, 4), 1,
                                   {inAir(20), command(Command::MOVE_AGENT, 0, 13, 2), inAir(0)});
    moveOne.target = 4;
    moveOne.inCallback[0].self = false;
    moveOne.inCallback[2].self = false;
    Command back = placed(Command::TELEPORT_AGENT, 0, 0, Command::SHOWN, 0);
    back.level = 4;
    Command moveZero = withCallback(command(Command::MOVE_AGENT, 32, 0, 3), 2, {back});
    EXPECT_EQ(runWorld(shape, {update({add(4), add(5)}, 1, NavMeshWorld::STEP_TINY),
                               update({add(3)}, 1, NavMeshWorld::STEP_TINY),
                               update({moveOne, moveZero}, 2, NavMeshWorld::STEP_SECOND)}),
              "");
}

// An obstacle built the only tile anew as a walker took a link; in its
// callback on the link the game completed the crossing and stopped the
// agent. The crossing's end had been sought at once, and the agent taken
// there, 2.4 on, before the stop held it.
TEST_F(NavWorldCases, aCrossingCompletedAndStoppedInItsCallbackHoldsWhereItWas)
{
    Shape shape;
    shape.tileCells = 32;
    shape.walkableRadius = 0.1f;
    shape.gapCells = 4;
    shape.links = {{4, false}};
    Command add = addWith(0, 0, 1, {10000.0f, 7.2f, 7.2f, 0.6f, 0.6f, 0.0f, 0.01f});
    Command move = withCallback(command(Command::MOVE_AGENT, 0, 33, 6), -1,
                                {command(Command::COMPLETE_LINK), command(Command::STOP_AGENT)});
    EXPECT_EQ(runWorld(shape, {update({obstacleCommand(Command::ADD_OBSTACLE, 2, 2, 3, 0.6f, 0.3f, 2), add, move}, 1,
                                      NavMeshWorld::STEP_SECOND)}),
              "");
}

// An agent put beside the mesh stood at its nearest point, on the border
// between two tiles, where the floor beyond the border covered only part of
// it; pushed across by the agents put round it, Detour's move along the
// floor threw it to the nearest wall of the polygon beyond: along the
// border to the mesh's corner, 3.85 off, and from the corner of four tiles
// away from both borders, 2.55 off. Detour's limit, stated in the README.
TEST_F(NavWorldCases, anAgentPushedAcrossABorderTheFloorBeyondCoversInPartMayBeThrownToItsNearestWall)
{
    struct Row
    {
        const char* name;
        int rowX, rowZ, rowCount, passingCount;
    };
    for (const Row& r : {Row{"along the border", 288, 31, 1, 2}, Row{"from a corner of four tiles", 289, 214, 9, 3}})
    {
        SCOPED_TRACE(r.name);
        Shape shape;
        shape.tilesX = 2;
        shape.tilesZ = 2;
        shape.tileCells = 16;
        shape.walkableRadius = 0.3f;
        shape.maxObstacles = 4;
        shape.origin = Shape::NEAR;
        Command row = obstacleCommand(Command::ADD_OBSTACLE_ROW, r.rowX, r.rowZ, 0, 0.05f, 4.0f, 2);
        row.count = r.rowCount;
        Command passing = command(Command::ADD_PASSING);
        passing.count = r.passingCount;
        EXPECT_EQ(runWorld(shape, {update({obstacleCommand(Command::MOVE_OBSTACLE, 44, 373, 0, 3.0f, 2.0f, 3), row}),
                                   update({passing})}),
                  "");
    }
}

// An agent of radius 3.5, taken onto a link from 3.5 beside it, was put
// back where it stood on the link, and the game completed the crossing:
// the crowd moved it along the far floor from the link's end toward where
// it stood, 3.1 from the end. The driver held it to a metre past the end.
TEST_F(NavWorldCases, aCrossingCompletedBesideItsLinkGoesOnFromTheFloorNearestWhereTheAgentStood)
{
    Shape shape = linked(false);
    shape.walkableRadius = 0.3f;
    shape.maxObstacles = 128;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Command add = addWith(33, 0, 4, {0.6f, 0.05f, -inf, 1.0f, 1e-6f, nan, 1.0f});
    add.param.obstacleAvoidanceType = 8;
    Command init = addWith(0, 0, 0, {3.5f, 7.2f, -1.0f, 1.0f, 2.0f, 2.0f, inf}, Command::IN_THE_AIR);
    init.kind = Command::INIT_AGENT;
    Command move = withCallback(placed(Command::MOVE_AGENT, 0, 33, Command::ON_MESH, 0), -1,
                                {command(Command::STOP_AGENT)});
    move.level = 3;
    Command back = placed(Command::TELEPORT_AGENT, 0, 0, Command::BACK, 0);
    Command grow = command(Command::SET_AGENT);
    grow.setter = Command::SET_RADIUS;
    grow.value = 10000.0f;
    Command move2 = withCallback(placed(Command::MOVE_AGENT, 13, 0, Command::ON_MESH, 0), 1, {grow});
    EXPECT_EQ(runWorld(shape, {update({add}, 1, NavMeshWorld::STEP_QUARTER), update({init, move}),
                               update({back, command(Command::COMPLETE_LINK), move2}, 1, NavMeshWorld::STEP_SECOND)}),
              "");
}

// An agent's callback let an obstacle in whose request took the pass past
// its bounds, so that the tile cache took what the pass held at once: an
// obstacle of radius 5 came down on the point every agent had been sent to. The agent
// whose turn came after that callback was refused its move there, with one
// line. The driver had judged every move as the update began.
TEST_F(NavWorldCases, aMoveWhoseTurnComesAfterACallbackLetsAnObstacleInIsJudgedOnTheMeshThen)
{
    Shape shape;
    shape.tileCells = 32;
    shape.walkableRadius = 1.2f;
    shape.maxObstacles = 8;
    shape.origin = Shape::NEAR;
    shape.gapCells = 4;
    shape.links = {{4, false}};
    Command passing = command(Command::ADD_PASSING);
    passing.count = 0;
    Command enters = command(Command::OBSTACLE_ENTERS);
    enters.target = 0;
    Command move = withCallback(placed(Command::MOVE_AGENT, 0, 0, Command::ON_MESH, 15), 1, {enters});
    move.level = 2;
    Command row = obstacleCommand(Command::ADD_OBSTACLE_ROW, 0, 2, 1, 5.0f, 2.0f, 1);
    row.count = 4;
    Command leaves15 = obstacleCommand(Command::OBSTACLE_LEAVES, 0, 0, 0, 1.3f, -2.0f, 3);
    leaves15.target = 15;
    Command add = obstacleCommand(Command::ADD_OBSTACLE, 0, 0, 4, 5.0f, 2.0f, 1);
    Command leaves0 = obstacleCommand(Command::OBSTACLE_LEAVES, 0, 0, 0, 0.05f, 2.0f, 1);
    leaves0.target = 0;
    Command all = placed(Command::MOVE_ALL_AGENTS, 0, 0, Command::ON_MESH, 0);
    EXPECT_EQ(runWorld(shape, {update({passing, move}, 1, NavMeshWorld::STEP_TINY),
                               update({row, leaves15, add, leaves0, all}, 1, NavMeshWorld::STEP_QUARTER)}),
              "");
}

// A callback in the last of the world's catch-up frames gave the scene a
// new mesh and let an obstacle in and out of it. The world ended there: the
// new mesh had not been stepped, and its tile cache still held the add and
// the removal, not yet taken. The driver judged it as if it had caught up.
TEST_F(NavWorldCases, aMeshSwappedInDuringTheCatchUpCatchesUpBeforeItIsJudged)
{
    Shape shape;
    shape.tilesX = 2;
    shape.tilesZ = 1;
    shape.tileCells = 32;
    shape.walkableRadius = 0.1f;
    shape.maxObstacles = 128;
    shape.gapCells = 4;
    shape.links = {{4, false}};
    Command add = addWith(0, 0, 0, {-1e-6f, -3.0f, 0.01f, 18.0f, 40.0f, 0.05f, 2.0f});
    Command swap = command(Command::SWAP_MESH);
    swap.target = 0;
    Command obstacle = obstacleCommand(Command::ADD_OBSTACLE, 5, 5, 0, 0.2f, 4.0f, 2);
    Command leaves = obstacleCommand(Command::OBSTACLE_LEAVES, 0, 0, 3, 2.0f, 0.3f, 3);
    leaves.target = 0;
    Command move = withCallback(placed(Command::MOVE_AGENT, 0, 0, Command::ON_MESH, 0), 5, {swap, obstacle, leaves});
    EXPECT_EQ(runWorld(shape, {update({add, move}, 1, NavMeshWorld::STEP_TEN), update({}, 2, NavMeshWorld::STEP_TEN)}), "");
}

// A walker alone, given a new move far off just after it stood by its old
// goal, was stepped with the corners of its old path: the pace for one
// coming in to a goal near by had it step 1.1 in a frame at a speed of 7.2.
TEST_F(NavWorldCases, aWalkerGivenANewMoveNearItsOldGoalIsPacedForTheNewOne)
{
    Shape shape;
    shape.tileCells = 16;
    shape.walkableRadius = 0.0f;
    shape.maxObstacles = 128;
    shape.origin = Shape::NEAR;
    Command add = addWith(17, 24, 4, {18.0f, 2.0f, 10000.0f, 7.2f, 0.01f, 0.01f, 0.01f});
    Command shown = placed(Command::TELEPORT_AGENT, 0, 0, Command::SHOWN, 0);
    shown.level = 6;
    Command move = withCallback(placed(Command::MOVE_AGENT, 346, 88, Command::ON_MESH, 0), 1, {shown});
    move.level = 3;
    Command again = withCallback(placed(Command::MOVE_AGENT, 0, 0, Command::ON_MESH, 0), 1, {command(Command::SWAP_MESH)});
    EXPECT_EQ(runWorld(shape, {update({add, move}), update({again})}), "");
}
