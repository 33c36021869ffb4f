#include "navmesh/NavMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include <DebugDraw.h>
#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourDebugDraw.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

#include "base/Data.h"
#include "base/Log.h"
#include "navmesh/CrowdSearch.h"
#include "navmesh/FastLZCompressor.h"
#include "navmesh/GeomData.h"
#include "navmesh/LinearAllocator.h"
#include "navmesh/MeshProcess.h"
#include "navmesh/NavMeshAgent.h"
#include "navmesh/NavMeshDebugDraw.h"
#include "navmesh/NavMeshFileCheck.h"
#include "navmesh/NavMeshObstacle.h"
#include "navmesh/NavMeshUtils.h"
#include "navmesh/ObstacleGate.h"
#include "platform/FileUtils.h"

namespace kiln {

namespace {

// The bytes "TEST" read as a little-endian word.
const int32_t NAVMESH_FILE_MAGIC = 0x54534554;
const int32_t NAVMESH_FILE_VERSION = 1;
const size_t NAVMESH_FILE_HEADER_SIZE = 92;
// A tile record's reference and size words.
const size_t TILE_RECORD_HEAD_SIZE = 8;
const size_t MAX_GEOM_ROW = 511;

int32_t readInt(const unsigned char* bytes, size_t offset)
{
    int32_t value;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

float readFloat(const unsigned char* bytes, size_t offset)
{
    float value;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

// Detour lays a tile's vertices at the tile's corner plus so many cells,
// in floats, and a file gives each tile a corner of its own (the origin
// plus so many tile widths): away from the origin one tile's far edge and
// the next one's near edge can then miss by a float's spacing (7.6e-6 at
// 92). A walker standing in that crack is on neither tile, and the crowd's
// move along the floor, finding it in none of the polygons it looks at,
// takes it to their nearest wall, metres off (4.2 in one frame). So each
// tile's corner is moved to where Detour ends the tile before it, when the
// two lie within a hundredth of a cell; a corner further off is the file's
// own and is kept.
void meetTileEdges(dtTileCache* cache, float cellSize)
{
    const float tolerance = 0.01f * cellSize;
    for (int axis = 0; axis <= 2; axis += 2)
    {
        // The corner and cells across of the tiles at each place on the axis.
        std::map<int, std::pair<float, int>> corners;
        for (int i = 0; i < cache->getTileCount(); ++i)
        {
            const dtTileCacheLayerHeader* header = cache->getTile(i)->header;
            if (header)
                corners.emplace(axis == 0 ? header->tx : header->ty,
                                std::make_pair(header->bmin[axis], axis == 0 ? header->width : header->height));
        }
        std::map<int, float> meets;
        for (const auto& place : corners)
        {
            float corner = place.second.first;
            const auto before = meets.find(place.first - 1);
            if (before != meets.end())
            {
                // As Detour computes a vertex: the corner plus cells times
                // the cell size, each rounded to a float.
                const float cells = static_cast<float>(corners[place.first - 1].second);
                const float end = before->second + cells * cellSize;
                if (std::fabs(end - corner) <= tolerance)
                    corner = end;
            }
            meets[place.first] = corner;
        }
        for (int i = 0; i < cache->getTileCount(); ++i)
        {
            dtTileCacheLayerHeader* header = cache->getTile(i)->header;
            if (!header)
                continue;
            const float meet = meets[axis == 0 ? header->tx : header->ty];
            if (std::fabs(meet - header->bmin[axis]) <= tolerance)
                header->bmin[axis] = meet;
        }
    }
}

uint32_t stateColor(unsigned char targetState, uint32_t alpha)
{
    uint32_t rgb = 0xdcdcdc;
    switch (targetState)
    {
    case DT_CROWDAGENT_TARGET_FAILED: rgb = 0x1020ff; break;
    case DT_CROWDAGENT_TARGET_VALID: rgb = 0xdcdcdc; break;
    case DT_CROWDAGENT_TARGET_REQUESTING:
    case DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE: rgb = 0xe0c0d0; break;
    case DT_CROWDAGENT_TARGET_WAITING_FOR_PATH: rgb = 0xed6dad; break;
    case DT_CROWDAGENT_TARGET_VELOCITY: rgb = 0x6ded8d; break;
    default: break;
    }
    return alpha << 24 | rgb;
}

// Puts pos at the height of the polygon under it. Detour gives no height
// for a point on the polygon's very edge (where a walk along the surface
// stops at a ledge, as a corridor that does not reach its end does), and
// a height of 0 there would have the path drop off the ledge or hang in
// the air: the polygon's height at its point nearest to pos is taken then.
// Without the polygon, 0.
void surfaceHeight(const dtNavMeshQuery* query, dtPolyRef poly, float* pos)
{
    float h = 0.0f;
    if (dtStatusSucceed(query->getPolyHeight(poly, pos, &h)))
    {
        pos[1] = h;
        return;
    }
    float nearest[3];
    if (dtStatusSucceed(query->closestPointOnPoly(poly, pos, nearest, nullptr)))
        h = nearest[1];
    pos[1] = h;
}

} // namespace

NavMesh* NavMesh::create(const std::string& navFilePath, const std::string& geomFilePath)
{
    NavMesh* mesh = new (std::nothrow) NavMesh();
    if (mesh && mesh->initWithFilePath(navFilePath, geomFilePath))
    {
        mesh->autorelease();
        return mesh;
    }
    delete mesh;
    return nullptr;
}

NavMesh::NavMesh()
    : _navMesh(nullptr)
    , _navMeshQuery(nullptr)
    , _crowd(nullptr)
    , _tileCache(nullptr)
    , _crowdSearch(std::make_unique<CrowdSearch>())
    , _debugDraw(std::make_unique<NavMeshDebugDraw>())
    , _isDebugDrawEnabled(false)
    , _isUpdating(false)
    , _joinCount(0)
{
}

NavMesh::~NavMesh()
{
    // Agents and obstacles leave first, while the crowd and tile cache they
    // point at still exist: one outliving the mesh must not touch freed
    // Detour objects. The slots hold every component that joined this mesh
    // and no other (N5).
    for (NavMeshAgent*& agent : _agentList)
    {
        if (!agent)
            continue;
        NavMeshAgent* leaving = agent;
        agent = nullptr;
        leaving->removeFrom(_crowd);
        leaving->setNavMeshQuery(nullptr);
        leaving->_navMesh = nullptr;
        leaving->release();
    }
    // The tile cache goes with the mesh, obstacles and all: there is
    // nothing left to ask of it.
    for (NavMeshObstacle*& obstacle : _obstacleList)
    {
        if (!obstacle)
            continue;
        NavMeshObstacle* leaving = obstacle;
        obstacle = nullptr;
        leaving->removeFrom(nullptr);
        leaving->_navMesh = nullptr;
        leaving->release();
    }

    dtFreeTileCache(_tileCache);
    dtFreeCrowd(_crowd);
    dtFreeNavMesh(_navMesh);
    dtFreeNavMeshQuery(_navMeshQuery);
}

bool NavMesh::initWithFilePath(const std::string& navFilePath, const std::string& geomFilePath)
{
    _navFilePath = navFilePath;
    _geomFilePath = geomFilePath;
    return read();
}

bool NavMesh::read()
{
    return loadGeomFile() && loadNavMeshFile();
}

bool NavMesh::loadNavMeshFile()
{
    FileUtils* fileUtils = FileUtils::getInstance();
    if (!fileUtils)
        return false;
    const Data data = fileUtils->getDataFromFile(_navFilePath);
    if (data.isNull() || static_cast<size_t>(data.getSize()) < NAVMESH_FILE_HEADER_SIZE)
        return false;
    const unsigned char* bytes = data.getBytes();
    const size_t fileSize = static_cast<size_t>(data.getSize());

    if (readInt(bytes, 0) != NAVMESH_FILE_MAGIC || readInt(bytes, 4) != NAVMESH_FILE_VERSION)
        return false;
    const int32_t tileCount = readInt(bytes, 8);
    if (tileCount < 0)
    {
        log("NavMesh: %s: tile count %d is negative", _navFilePath.c_str(), tileCount);
        return false;
    }

    dtNavMeshParams meshParams;
    meshParams.orig[0] = readFloat(bytes, 12);
    meshParams.orig[1] = readFloat(bytes, 16);
    meshParams.orig[2] = readFloat(bytes, 20);
    meshParams.tileWidth = readFloat(bytes, 24);
    meshParams.tileHeight = readFloat(bytes, 28);
    meshParams.maxTiles = readInt(bytes, 32);
    meshParams.maxPolys = readInt(bytes, 36);

    dtTileCacheParams cacheParams;
    cacheParams.orig[0] = readFloat(bytes, 40);
    cacheParams.orig[1] = readFloat(bytes, 44);
    cacheParams.orig[2] = readFloat(bytes, 48);
    cacheParams.cs = readFloat(bytes, 52);
    cacheParams.ch = readFloat(bytes, 56);
    cacheParams.width = readInt(bytes, 60);
    cacheParams.height = readInt(bytes, 64);
    cacheParams.walkableHeight = readFloat(bytes, 68);
    cacheParams.walkableRadius = readFloat(bytes, 72);
    cacheParams.walkableClimb = readFloat(bytes, 76);
    cacheParams.maxSimplificationError = readFloat(bytes, 80);
    cacheParams.maxTiles = readInt(bytes, 84);
    cacheParams.maxObstacles = readInt(bytes, 88);

    // Detour sizes its arrays from these before it reads a tile, and walks
    // its tile grids by them at every query and obstacle. The crowd's grid
    // of agents is walked by each agent's own radius and query range, which
    // the agent holds to it when it joins.
    if (!navmeshfile::meshParamsAreSound(meshParams, _navFilePath) ||
        !navmeshfile::cacheParamsAreSound(cacheParams, _navFilePath) ||
        !navmeshfile::tileSearchesAreBounded(meshParams, cacheParams, PATH_QUERY_HALF_EXTENTS, _navFilePath))
        return false;

    // Neither Detour object can be freed after its init failed to allocate
    // (its destructor walks the tile array it never got). With the sizes
    // bounded above only exhausted memory gets there, and the object is
    // left unfreed rather than crash.
    _navMesh = dtAllocNavMesh();
    if (!_navMesh)
        return false;
    if (dtStatusFailed(_navMesh->init(&meshParams)))
    {
        log("NavMesh: %s: the navigation mesh could not be made for %d tiles", _navFilePath.c_str(),
            meshParams.maxTiles);
        _navMesh = nullptr;
        return false;
    }

    _tileCache = dtAllocTileCache();
    if (!_tileCache)
        return false;
    _allocator.reset(new LinearAllocator(ALLOCATOR_CAPACITY));
    _compressor.reset(new FastLZCompressor());
    _meshProcess.reset(new MeshProcess(_geomData.get()));
    if (dtStatusFailed(_tileCache->init(&cacheParams, _allocator.get(), _compressor.get(), _meshProcess.get())))
    {
        log("NavMesh: %s: the tile cache could not be made for %d tiles and %d obstacles", _navFilePath.c_str(),
            cacheParams.maxTiles, cacheParams.maxObstacles);
        _tileCache = nullptr;
        return false;
    }
    _obstacleGate = std::make_unique<ObstacleGate>(_tileCache, _navMesh, ALLOCATOR_CAPACITY);

    size_t offset = NAVMESH_FILE_HEADER_SIZE;
    std::vector<dtCompressedTileRef> added;
    for (int32_t i = 0; i < tileCount; ++i)
    {
        // A record counts only when its head and its whole payload lie inside
        // the file, and the payload holds at least a layer header: the tile
        // cache reads a whole one from every tile.
        if (fileSize - offset < TILE_RECORD_HEAD_SIZE)
            break;
        const uint32_t tileRef = static_cast<uint32_t>(readInt(bytes, offset));
        const int32_t dataSize = readInt(bytes, offset + 4);
        if (tileRef == 0 || dataSize < navmeshfile::TILE_LAYER_HEADER_SIZE ||
            static_cast<uint64_t>(dataSize) > fileSize - offset - TILE_RECORD_HEAD_SIZE)
            break;
        const unsigned char* payload = bytes + offset + TILE_RECORD_HEAD_SIZE;
        offset += TILE_RECORD_HEAD_SIZE + static_cast<size_t>(dataSize);
        // A damaged tile, or one Detour cannot build in its arena, is left
        // out; the records after it still count.
        if (!navmeshfile::tileLayerIsSound(payload, dataSize, cacheParams, *_compressor, ALLOCATOR_CAPACITY,
                                           _navFilePath, i + 1))
            continue;
        // Agents on a tile the crowd's neighbour grid cannot file would walk
        // through each other there: such a mesh is not for this crowd (N2).
        if (!navmeshfile::crowdGridHoldsLayer(payload, cacheParams, NavMeshAgent::MAX_CROWD_RADIUS_CELLS_ACROSS / 2,
                                              _navFilePath, i + 1))
            return false;
        unsigned char* tileData = static_cast<unsigned char*>(dtAlloc(dataSize, DT_ALLOC_PERM));
        if (!tileData)
            break;
        std::memcpy(tileData, payload, dataSize);
        dtCompressedTileRef tile = 0;
        // The tile cache takes the copy only when it accepts the tile.
        if (dtStatusFailed(_tileCache->addTile(tileData, dataSize, DT_COMPRESSEDTILE_FREE_DATA, &tile)))
            dtFree(tileData);
        if (tile)
            added.push_back(tile);
    }
    meetTileEdges(_tileCache, cacheParams.cs);
    for (dtCompressedTileRef tile : added)
        _tileCache->buildNavMeshTile(tile, _navMesh);

    // The crowd's neighbour grid is remade with room for every agent it
    // takes, whatever their radii.
    _crowd = dtAllocCrowd();
    if (!_crowd || !_crowd->init(MAX_AGENTS, cacheParams.walkableRadius, _navMesh) ||
        !NavMeshAgent::makeCrowdGridHoldEveryAgent(_crowd, MAX_AGENTS))
    {
        log("NavMesh: %s: the crowd could not be made for %d agents", _navFilePath.c_str(), MAX_AGENTS);
        return false;
    }
    _navMeshQuery = dtAllocNavMeshQuery();
    if (!_navMeshQuery || dtStatusFailed(_navMeshQuery->init(_navMesh, MAX_SEARCH_NODES)))
        return false;

    _agentList.assign(MAX_AGENTS, nullptr);
    _obstacleList.assign(cacheParams.maxObstacles > 0 ? cacheParams.maxObstacles : 0, nullptr);
    _agentJoins.assign(_agentList.size(), 0);
    _obstacleJoins.assign(_obstacleList.size(), 0);
    return true;
}

bool NavMesh::loadGeomFile()
{
    FileUtils* fileUtils = FileUtils::getInstance();
    if (!fileUtils)
        return false;
    const Data data = fileUtils->getDataFromFile(_geomFilePath);
    if (data.isNull())
        return false;

    _geomData.reset(new GeomData());
    const char* bytes = reinterpret_cast<const char*>(data.getBytes());
    const size_t size = static_cast<size_t>(data.getSize());
    size_t pos = 0;
    std::string row;
    while (pos < size)
    {
        row.clear();
        while (pos < size && (bytes[pos] == ' ' || bytes[pos] == '\t'))
            ++pos;
        while (pos < size && row.size() < MAX_GEOM_ROW)
        {
            const char c = bytes[pos++];
            if (c == '\r')
                continue;
            // An empty line yields no row; the next one skips its own blanks.
            if (c == '\n')
                break;
            row.push_back(c);
        }
        if (row.empty() || row[0] != 'c')
            continue;
        GeomData& geom = *_geomData;
        if (geom.offMeshConCount >= GeomData::MAX_OFFMESH_CONNECTIONS)
            continue;
        float* v = &geom.offMeshConVerts[geom.offMeshConCount * 6];
        float rad = 0.0f;
        int bidir = 0;
        int area = 0;
        int flags = 0;
        std::sscanf(row.c_str() + 1, "%f %f %f  %f %f %f %f %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                    &rad, &bidir, &area, &flags);
        geom.offMeshConRads[geom.offMeshConCount] = rad;
        geom.offMeshConDirs[geom.offMeshConCount] = static_cast<uint8_t>(bidir);
        geom.offMeshConAreas[geom.offMeshConCount] = static_cast<uint8_t>(area);
        geom.offMeshConFlags[geom.offMeshConCount] = static_cast<uint16_t>(flags);
        ++geom.offMeshConCount;
    }
    return true;
}

void NavMesh::addNavMeshAgent(NavMeshAgent* agent)
{
    if (!agent || !_crowd || agent->_navMesh == this)
        return;
    const auto freeSlot = std::find(_agentList.begin(), _agentList.end(), nullptr);
    if (freeSlot == _agentList.end())
    {
        log("NavMesh: an agent is not taken: the mesh holds %zu agents, as many as it has room for",
            _agentList.size());
        return;
    }
    // An agent belongs to one mesh: given here from another, it leaves that
    // one first. Held meanwhile, as that mesh may hold its last reference.
    agent->retain();
    if (agent->_navMesh)
        agent->_navMesh->removeNavMeshAgent(agent);
    // An agent the crowd does not take holds no slot.
    if (agent->addTo(_crowd))
    {
        *freeSlot = agent;
        _agentJoins[static_cast<size_t>(freeSlot - _agentList.begin())] = ++_joinCount;
        agent->retain();
        agent->setNavMeshQuery(_navMeshQuery);
        agent->_navMesh = this;
    }
    agent->release();
}

void NavMesh::removeNavMeshAgent(NavMeshAgent* agent)
{
    if (!agent || agent->_navMesh != this)
        return;
    const auto slot = std::find(_agentList.begin(), _agentList.end(), agent);
    if (slot == _agentList.end())
        return;
    *slot = nullptr;
    agent->removeFrom(_crowd);
    agent->setNavMeshQuery(nullptr);
    agent->_navMesh = nullptr;
    agent->release();
}

void NavMesh::addNavMeshObstacle(NavMeshObstacle* obstacle)
{
    if (!obstacle || !_obstacleGate || obstacle->_navMesh == this)
        return;
    const auto freeSlot = std::find(_obstacleList.begin(), _obstacleList.end(), nullptr);
    if (freeSlot == _obstacleList.end())
    {
        const NavMeshObstacle::Cylinder given = obstacle->cylinderGiven();
        log("NavMesh: obstacle at (%g, %g, %g), radius %g, height %g not taken: the mesh holds %zu obstacles, as many "
            "as it has room for",
            static_cast<double>(given.position.x), static_cast<double>(given.position.y),
            static_cast<double>(given.position.z), static_cast<double>(given.radius),
            static_cast<double>(given.height), _obstacleList.size());
        return;
    }
    // As for agents: one mesh at a time, the last one given.
    obstacle->retain();
    if (obstacle->_navMesh)
        obstacle->_navMesh->removeNavMeshObstacle(obstacle);
    *freeSlot = obstacle;
    _obstacleJoins[static_cast<size_t>(freeSlot - _obstacleList.begin())] = ++_joinCount;
    obstacle->_navMesh = this;
    obstacle->addTo(_obstacleGate.get());
}

void NavMesh::removeNavMeshObstacle(NavMeshObstacle* obstacle)
{
    if (!obstacle || obstacle->_navMesh != this)
        return;
    const auto slot = std::find(_obstacleList.begin(), _obstacleList.end(), obstacle);
    if (slot == _obstacleList.end())
        return;
    *slot = nullptr;
    obstacle->removeFrom(_obstacleGate.get());
    obstacle->_navMesh = nullptr;
    obstacle->release();
}

namespace {

// Calls step on every component that is still in the slot it held as the
// pass began, by the same join, when its turn comes. The components are
// taken, and held, as the pass begins: one a callback removes is skipped
// (and outlives the pass), even when it is added again meanwhile, into that
// slot or another; one it adds waits for the next pass; and none is called
// twice, wherever the slots put them.
template <typename Component, typename Step>
void stepEach(const std::vector<Component*>& slots, const std::vector<uint64_t>& joins,
              std::vector<NavMesh::HeldComponent<Component>>& held, Step step)
{
    held.clear();
    for (size_t slot = 0; slot < slots.size(); ++slot)
    {
        if (Component* component = slots[slot])
        {
            component->retain();
            held.push_back({component, slot, joins[slot]});
        }
    }
    for (const auto& entry : held)
    {
        if (slots[entry.slot] == entry.component && joins[entry.slot] == entry.join)
            step(entry.component);
    }
    for (const auto& entry : held)
        entry.component->release();
    held.clear();
}

} // namespace

void NavMesh::update(float dt)
{
    if (!std::isfinite(dt) || dt < 0.0f)
    {
        log("NavMesh: a time step of %g s refused: a step must be finite and at least 0", static_cast<double>(dt));
        return;
    }
    if (!_crowd || !_tileCache)
        return;
    // Detour's crowd and tile cache are not made to be stepped from inside
    // their own step.
    if (_isUpdating)
    {
        log("NavMesh: an update from within the mesh's own update refused");
        return;
    }
    // A callback may swap this mesh out of its scene or release it: it is
    // held until its update is over, and goes only then.
    retain();
    _isUpdating = true;
    stepEach(_agentList, _agentJoins, _heldAgents, [dt](NavMeshAgent* agent) { agent->preUpdate(dt); });
    stepEach(_obstacleList, _obstacleJoins, _heldObstacles, [dt](NavMeshObstacle* obstacle) { obstacle->preUpdate(dt); });
    stepCrowd(dt);
    _obstacleGate->update(dt);
    stepEach(_agentList, _agentJoins, _heldAgents, [dt](NavMeshAgent* agent) { agent->postUpdate(dt); });
    stepEach(_obstacleList, _obstacleJoins, _heldObstacles, [dt](NavMeshObstacle* obstacle) { obstacle->postUpdate(dt); });
    _isUpdating = false;
    release();
}

void NavMesh::stepCrowd(float dt)
{
    // Detour's crowd steers for the step it is given: over one much longer
    // than a frame an agent overshoots its corners and its goal, and from
    // steps of about 0.7 s on it swings across its goal for ever. A long
    // step goes to the crowd in steps of at most MAX_CROWD_STEP, and in no
    // more than MAX_CROWD_STEPS of them, so that the update ends: the crowd
    // walks no more than MAX_CROWD_WALK of any one update.
    const float walked = std::min(dt, MAX_CROWD_WALK);
    const int steps = walked > MAX_CROWD_STEP ? static_cast<int>(std::ceil(walked / MAX_CROWD_STEP)) : 1;
    const float step = walked / static_cast<float>(steps);
    std::vector<int> onLinks;
    for (int i = 0; i < steps; ++i)
    {
        setAsideOffMesh();
        _crowdSearch->narrow(_crowd);
        onLinks.clear();
        for (int index = 0; index < _crowd->getAgentCount(); ++index)
        {
            const dtCrowdAgent* agent = _crowd->getAgent(index);
            const dtCrowdAgentAnimation* anim = NavMeshAgent::getEditableAgentAnim(_crowd, index);
            if (agent->active && agent->state == DT_CROWDAGENT_STATE_OFFMESH && anim && anim->active)
                onLinks.push_back(index);
        }
        paceWalkers(step);
        _crowd->update(step, nullptr);
        for (const Paced& paced : _paced)
        {
            dtCrowdAgentParams& params = _crowd->getEditableAgent(paced.index)->params;
            params.maxSpeed = paced.maxSpeed;
            params.maxAcceleration = paced.maxAcceleration;
            params.updateFlags = paced.updateFlags;
        }
        // A step that runs past a link's end ends the link without moving
        // the agent: it would stand where the step before left it, short of
        // the end and off the mesh, until the next update dragged it onto
        // the floor. It ends at the link's end, where its corridor already
        // has it.
        for (int index : onLinks)
        {
            dtCrowdAgent* agent = _crowd->getEditableAgent(index);
            const dtCrowdAgentAnimation* anim = NavMeshAgent::getEditableAgentAnim(_crowd, index);
            if (!anim->active && agent->state == DT_CROWDAGENT_STATE_WALKING)
                dtVcopy(agent->npos, anim->endPos);
        }
        _crowdSearch->restore();
        for (int index : _setAside)
            _crowd->getEditableAgent(index)->active = true;
    }
}

void NavMesh::paceWalkers(float step)
{
    _paced.clear();
    // A step of 0 changes no velocity.
    if (!(step > 0.0f))
        return;
    for (int index = 0; index < _crowd->getAgentCount(); ++index)
    {
        dtCrowdAgent* agent = _crowd->getEditableAgent(index);
        // A move given again (at every update, say) waits for its path
        // while the agent walks on: it brakes then too.
        if (!agent->active || agent->state != DT_CROWDAGENT_STATE_WALKING ||
            agent->targetState == DT_CROWDAGENT_TARGET_NONE || agent->targetState == DT_CROWDAGENT_TARGET_FAILED ||
            agent->targetState == DT_CROWDAGENT_TARGET_VELOCITY)
            continue;
        // Braking counts only where the crowd's corners reach the goal, by
        // their way there: the goal may lie straight under a walker whose
        // path goes round by a ramp.
        const int corners = agent->ncorners;
        const bool goalInSight = corners > 0 && (agent->cornerFlags[corners - 1] & DT_STRAIGHTPATH_END);
        // The way to the goal, or as far as the corners go (no more than
        // the way to it).
        float distance = 0.0f;
        for (int corner = 0; corner < corners; ++corner)
            distance += dtVdist2D(corner == 0 ? agent->npos : &agent->cornerVerts[(corner - 1) * 3],
                                  &agent->cornerVerts[corner * 3]);
        const float speed = agent->params.maxSpeed;
        const float acceleration = agent->params.maxAcceleration;
        // The speed it stops from within the distance, slowing by its
        // acceleration at each step and moving at each step's new speed:
        // d = v^2 / 2a + v step / 2.
        const float half = 0.5f * acceleration * step;
        float braking = goalInSight ? std::sqrt(2.0f * acceleration * distance + half * half) - half : speed;
        // One that can cross the two radii Detour slows it over in one step
        // would step past its goal, and back, for ever: it steps at most to
        // the goal.
        if (goalInSight && std::min(speed, braking) * step > 2.0f * agent->params.radius)
            braking = std::min(braking, distance / step);
        // Within those two radii Detour scales the max speed down by the
        // straight distance left, so that the hold and Detour's slowing
        // together have a walker come in at the one times the other. Among
        // other agents that is kept: walkers sent to spots side by side
        // settle on them, where at the faster of the two avoidance among
        // those already standing holds them short (0.1 to 0.2 for six
        // spots 1.3 apart). A walker with none near it is held by its brake
        // alone (else the default walker took 6.3 s from two radii out to
        // within 0.01 of its goal, where Detour alone takes 1.6 s), and it
        // steers by its path alone there (below): avoidance sampling
        // speeds up to a max speed scaled that far would stray from the
        // one it is given (one with a speed of 1e10 stood short of its
        // goal).
        // The corners are those the crowd found at its last step: they lead
        // to this step's goal only where they end at the target it has now
        // (a move taken at this update to a point far off has the crowd
        // find new ones in its step, and the old ones, ending by the old
        // goal, had the walker stepped at a speed scaled up for one near).
        const float slowing = 2.0f * agent->params.radius;
        const float straight = goalInSight ? dtVdist2D(agent->npos, &agent->cornerVerts[(corners - 1) * 3]) : slowing;
        const bool cornersCurrent =
            goalInSight && dtVdist2D(&agent->cornerVerts[(corners - 1) * 3], agent->targetPos) < 0.01f;
        const bool aloneNearGoal = cornersCurrent && agent->nneis == 0 && straight < slowing;
        // The max speed the crowd steps it with: a walker alone near its
        // goal comes in at the slower of its speed and its brake, stepping
        // no further than the goal, Detour's scaling undone (by it a walker
        // of max speed 0.001 stood 0.12 from its goal for good, where its
        // scaled speed fell to what Detour takes for standing).
        float hold = std::min(speed, braking);
        if (aloneNearGoal && straight > 0.0f)
            hold = std::min({speed, braking, straight / step}) * slowing / straight;
        float starting = acceleration;
        // One given no acceleration at all keeps the velocity it has, and
        // one that could not stop again from the starting speed within its
        // way to the goal (an acceleration of 1e-12) would glide past it.
        const float start = 2.0f * MOVING_SPEED;
        if (dtVlen(agent->vel) <= MOVING_SPEED && acceleration > 0.0f && acceleration * step <= MOVING_SPEED &&
            distance > 0.0f && start * start <= 2.0f * acceleration * distance)
            starting = start / step;
        const unsigned char flags = agent->params.updateFlags;
        const unsigned char steering =
            aloneNearGoal ? static_cast<unsigned char>(flags & ~DT_CROWD_OBSTACLE_AVOIDANCE) : flags;
        if (hold != speed || starting > acceleration || steering != flags)
        {
            _paced.push_back({index, speed, acceleration, flags});
            agent->params.maxSpeed = hold;
            agent->params.maxAcceleration = starting;
            agent->params.updateFlags = steering;
        }
    }
}

void NavMesh::setAsideOffMesh()
{
    _setAside.clear();
    for (int index = 0; index < _crowd->getAgentCount(); ++index)
    {
        dtCrowdAgent* agent = _crowd->getEditableAgent(index);
        if (agent->active && agent->state == DT_CROWDAGENT_STATE_INVALID && !agent->corridor.getFirstPoly())
        {
            agent->active = false;
            _setAside.push_back(index);
        }
    }
}

void NavMesh::debugDraw(Renderer* renderer)
{
    if (!_isDebugDrawEnabled)
        return;
    _debugDraw->clear();
    dtDraw();
    _debugDraw->draw(renderer);
}

void NavMesh::dtDraw()
{
    drawObstacles();
    _debugDraw->depthMask(false);
    if (_navMesh && _navMeshQuery)
        duDebugDrawNavMeshWithClosedList(_debugDraw.get(), *_navMesh, *_navMeshQuery,
                                         DU_DRAWNAVMESH_OFFMESHCONS | DU_DRAWNAVMESH_CLOSEDLIST);
    drawAgents();
    drawOffMeshConnections();
    _debugDraw->depthMask(true);
}

void NavMesh::drawObstacles()
{
    if (!_tileCache)
        return;
    for (NavMeshObstacle* obstacle : _obstacleList)
    {
        if (!obstacle)
            continue;
        const dtTileCacheObstacle* ob = _tileCache->getObstacleByRef(obstacle->getObstacleId());
        if (!ob || ob->state == DT_OBSTACLE_EMPTY)
            continue;
        float bmin[3];
        float bmax[3];
        _tileCache->getObstacleBounds(ob, bmin, bmax);
        unsigned int col = 0;
        switch (ob->state)
        {
        case DT_OBSTACLE_PROCESSING: col = duRGBA(255, 255, 0, 128); break;
        case DT_OBSTACLE_PROCESSED: col = duRGBA(255, 192, 0, 192); break;
        case DT_OBSTACLE_REMOVING: col = duRGBA(220, 0, 0, 128); break;
        default: break;
        }
        duDebugDrawCylinder(_debugDraw.get(), bmin[0], bmin[1], bmin[2], bmax[0], bmax[1], bmax[2], col);
        duDebugDrawCylinderWire(_debugDraw.get(), bmin[0], bmin[1], bmin[2], bmax[0], bmax[1], bmax[2],
                                duDarkenCol(col), 2.0f);
    }
}

void NavMesh::drawAgents()
{
    if (!_crowd)
        return;
    for (NavMeshAgent* agent : _agentList)
    {
        if (!agent || agent->getId() < 0)
            continue;
        const dtCrowdAgent* ag = _crowd->getAgent(agent->getId());
        if (!ag || !ag->active)
            continue;
        const float r = agent->getRadius();
        const float h = agent->getHeight();
        const float* pos = ag->npos;
        duDebugDrawCircle(_debugDraw.get(), pos[0], pos[1], pos[2], r, duRGBA(0, 0, 0, 32), 2.0f);
        duDebugDrawCylinder(_debugDraw.get(), pos[0] - r, pos[1] + r * 0.1f, pos[2] - r, pos[0] + r, pos[1] + h,
                            pos[2] + r, stateColor(ag->targetState, 0x80));
    }
    for (NavMeshAgent* agent : _agentList)
    {
        if (!agent || agent->getId() < 0)
            continue;
        const dtCrowdAgent* ag = _crowd->getAgent(agent->getId());
        if (!ag || !ag->active)
            continue;
        const float r = ag->params.radius;
        const float h = ag->params.height;
        const float* pos = ag->npos;
        const float* vel = ag->vel;
        duDebugDrawCircle(_debugDraw.get(), pos[0], pos[1] + h, pos[2], r, stateColor(ag->targetState, 0xc0), 2.0f);
        duDebugDrawArrow(_debugDraw.get(), pos[0], pos[1] + h, pos[2], pos[0] + vel[0], pos[1] + h + vel[1],
                         pos[2] + vel[2], 0.0f, 0.4f, duRGBA(0, 0, 0, 160), 2.0f);
    }
}

void NavMesh::drawOffMeshConnections()
{
    if (!_geomData)
        return;
    const unsigned int baseColor = duRGBA(0, 0, 0, 64);
    _debugDraw->begin(DU_DRAW_LINES, 2.0f);
    for (int i = 0; i < _geomData->offMeshConCount; ++i)
    {
        const float* v = &_geomData->offMeshConVerts[i * 6];
        _debugDraw->vertex(v[0], v[1], v[2], baseColor);
        _debugDraw->vertex(v[0], v[1] + 0.2f, v[2], baseColor);
        _debugDraw->vertex(v[3], v[4], v[5], baseColor);
        _debugDraw->vertex(v[3], v[4] + 0.2f, v[5], baseColor);
        duAppendCircle(_debugDraw.get(), v[0], v[1] + 0.1f, v[2], _geomData->offMeshConRads[i], baseColor);
        duAppendCircle(_debugDraw.get(), v[3], v[4] + 0.1f, v[5], _geomData->offMeshConRads[i], baseColor);
        duAppendArc(_debugDraw.get(), v[0], v[1], v[2], v[3], v[4], v[5], 0.25f,
                    (_geomData->offMeshConDirs[i] & 1) ? 0.6f : 0.0f, 0.6f, duRGBA(192, 0, 128, 192));
    }
    _debugDraw->end();
}

void NavMesh::findPath(const Vec3& start, const Vec3& end, std::vector<Vec3>& pathPoints)
{
    if (!_navMeshQuery || !_navMesh)
        return;
    const int MAX_POLYS = 256;
    const float STEP_SIZE = 0.5f;
    const float SLOP = 0.01f;

    dtQueryFilter filter;
    dtPolyRef startRef = 0;
    dtPolyRef endRef = 0;
    const float startPos[3] = {start.x, start.y, start.z};
    const float endPos[3] = {end.x, end.y, end.z};
    _navMeshQuery->findNearestPoly(startPos, PATH_QUERY_HALF_EXTENTS, &filter, &startRef, nullptr);
    _navMeshQuery->findNearestPoly(endPos, PATH_QUERY_HALF_EXTENTS, &filter, &endRef, nullptr);

    dtPolyRef polys[MAX_POLYS];
    int npolys = 0;
    _navMeshQuery->findPath(startRef, endRef, startPos, endPos, &filter, polys, &npolys, MAX_POLYS);
    if (npolys <= 0)
        return;

    // Points appended by this call, whatever the list held before.
    int made = 0;
    auto append = [&pathPoints, &made](const float* p) {
        pathPoints.emplace_back(p[0], p[1], p[2]);
        ++made;
    };

    float iterPos[3];
    float targetPos[3];
    _navMeshQuery->closestPointOnPoly(startRef, startPos, iterPos, nullptr);
    _navMeshQuery->closestPointOnPoly(polys[npolys - 1], endPos, targetPos, nullptr);
    append(iterPos);

    while (npolys > 0 && made < MAX_PATH_POINTS)
    {
        float steerPos[3];
        unsigned char steerPosFlag = 0;
        dtPolyRef steerPosRef = 0;
        if (!getSteerTarget(_navMeshQuery, iterPos, targetPos, SLOP, polys, npolys, steerPos, steerPosFlag,
                            steerPosRef))
            break;

        const bool endOfPath = (steerPosFlag & DT_STRAIGHTPATH_END) != 0;
        const bool offMeshConnection = (steerPosFlag & DT_STRAIGHTPATH_OFFMESH_CONNECTION) != 0;

        float delta[3];
        dtVsub(delta, steerPos, iterPos);
        float len = dtMathSqrtf(dtVdot(delta, delta));
        if ((endOfPath || offMeshConnection) && len < STEP_SIZE)
            len = 1.0f;
        else
            len = STEP_SIZE / len;
        float moveTgt[3];
        dtVmad(moveTgt, iterPos, delta, len);

        float result[3];
        dtPolyRef visited[16];
        int nvisited = 0;
        _navMeshQuery->moveAlongSurface(polys[0], iterPos, moveTgt, &filter, result, visited, &nvisited, 16);
        npolys = fixupCorridor(polys, npolys, MAX_POLYS, visited, nvisited);
        npolys = fixupShortcuts(polys, npolys, _navMeshQuery);

        surfaceHeight(_navMeshQuery, polys[0], result);
        dtVcopy(iterPos, result);

        if (endOfPath && inRange(iterPos, steerPos, SLOP, 1.0f))
        {
            dtVcopy(iterPos, targetPos);
            append(iterPos);
            break;
        }
        if (offMeshConnection && inRange(iterPos, steerPos, SLOP, 1.0f))
        {
            dtPolyRef prevRef = 0;
            dtPolyRef polyRef = polys[0];
            int npos = 0;
            while (npos < npolys && polyRef != steerPosRef)
            {
                prevRef = polyRef;
                polyRef = polys[npos];
                ++npos;
            }
            for (int i = npos; i < npolys; ++i)
                polys[i - npos] = polys[i];
            npolys -= npos;

            float startPoint[3];
            float endPoint[3];
            if (dtStatusSucceed(_navMesh->getOffMeshConnectionPolyEndPoints(prevRef, polyRef, startPoint, endPoint)))
            {
                // The connection's start goes in once or twice so that the
                // count of this call's points is even after it; the limit
                // holds for both.
                if (made < MAX_PATH_POINTS)
                    append(startPoint);
                if ((made & 1) && made < MAX_PATH_POINTS)
                    append(startPoint);
                dtVcopy(iterPos, endPoint);
                surfaceHeight(_navMeshQuery, polys[0], iterPos);
            }
        }
        if (made < MAX_PATH_POINTS)
            append(iterPos);
    }
}

} // namespace kiln
