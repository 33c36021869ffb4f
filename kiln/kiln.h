#pragma once

// The engine's umbrella header: include this one file to use kiln.
// Each section lists its module's public headers.

// base: object model and log
#include "base/Macros.h"
#include "base/Ref.h"
#include "base/AutoreleasePool.h"
#include "base/PoolManager.h"
#include "base/Vector.h"
#include "base/Map.h"
#include "base/Utils.h"
#include "base/ScriptSupport.h"
#include "base/Log.h"

// base: values, byte buffers, UTF and base64
#include "base/Data.h"
#include "base/Value.h"
#include "base/ConvertUTF.h"
#include "base/StringUtils.h"
#include "base/Base64.h"

// base: colours, blend functions, font definitions and vertex records

// base: deprecated containers, string object and configuration

// base: scheduler, director and script hooks

// base: events and listeners

// math

// platform
#include "platform/FileUtils.h"
#include "platform/ZipUtils.h"
#include "platform/ZipFile.h"
#include "platform/Device.h"
#include "platform/MessageBox.h"
#include "platform/UserDefault.h"

// platform: Linux host layer
#include "platform/linux/HostServices.h"
#include "platform/linux/PropertyList.h"
#include "platform/linux/DefaultsStore.h"
#include "platform/linux/FileUtilsLinux.h"

// renderer

// 2d

// network
#include "network/Console.h"
