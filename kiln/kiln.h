#pragma once

// The engine's umbrella header: include this one file to use kiln.

// base
#include "base/Macros.h"
#include "base/Ref.h"
#include "base/AutoreleasePool.h"
#include "base/PoolManager.h"
#include "base/Vector.h"
#include "base/Map.h"
#include "base/Utils.h"
#include "base/ScriptSupport.h"
#include "base/Log.h"

// network
#include "network/Console.h"
