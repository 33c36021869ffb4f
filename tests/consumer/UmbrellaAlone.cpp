// Compiled with the engine's include directory but without the physics and
// navigation libraries' ones: the umbrella header, the 3D world and the
// navigation mesh among it, must not need Bullet's or Detour's headers.
#include "kiln.h"

bool umbrellaNamesPhysicsAndNavigation()
{
    kiln::Physics3DWorld* (*createWorld)(kiln::Physics3DWorldDes*) = &kiln::Physics3DWorld::create;
    kiln::NavMesh* (*createMesh)(const std::string&, const std::string&) = &kiln::NavMesh::create;
    return createWorld != nullptr && createMesh != nullptr;
}
