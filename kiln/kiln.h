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
#include "base/BlendProtocol.h"
#include "base/TextureProtocol.h"
#include "base/Types.h"

// base: deprecated containers, string object and configuration
#include "base/klCArray.h"
#include "base/Clonable.h"
#include "base/DataVisitor.h"
#include "base/__Array.h"
#include "base/__String.h"
#include "base/Configuration.h"

// base: scheduler, director and script hooks
#include "base/InsertionOrderedMap.h"
#include "base/Scheduler.h"
#include "base/Director.h"

// base: events and listeners
#include "base/Event.h"
#include "base/EventTouch.h"
#include "base/EventMouse.h"
#include "base/EventKeyboard.h"
#include "base/EventFocus.h"
#include "base/EventAcceleration.h"
#include "base/EventCustom.h"
#include "base/Touch.h"
#include "base/EventListener.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerMouse.h"
#include "base/EventListenerAcceleration.h"
#include "base/EventListenerFocus.h"
#include "base/EventListenerCustom.h"
#include "base/EventDispatcher.h"
#include "base/IMEDelegate.h"
#include "base/IMEDispatcher.h"

// math
#include "math/MathUtil.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "math/Size.h"
#include "math/Rect.h"
#include "math/GeometryStrings.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/AABB.h"
#include "math/OBB.h"
#include "math/Plane.h"
#include "math/Frustum.h"
#include "math/AffineTransform.h"

// platform
#include "platform/Image.h"
#include "platform/FileUtils.h"
#include "platform/ZipUtils.h"
#include "platform/ZipFile.h"
#include "platform/Device.h"
#include "platform/MessageBox.h"
#include "platform/UserDefault.h"
#include "platform/GLView.h"
#include "platform/ApplicationProtocol.h"
#include "platform/Application.h"

// platform: Linux host layer
#include "platform/linux/GLViewImpl.h"
#include "platform/linux/HostServices.h"
#include "platform/linux/PropertyList.h"
#include "platform/linux/DefaultsStore.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/SystemFontRenderer.h"

// renderer
#include "renderer/TextureAtlas.h"
#include "renderer/Texture2D.h"
#include "renderer/GLStateCache.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/klShaders.h"
#include "renderer/VertexBuffer.h"
#include "renderer/IndexBuffer.h"
#include "renderer/VertexData.h"
#include "renderer/Primitive.h"
#include "renderer/RenderState.h"
#include "renderer/Pass.h"
#include "renderer/Technique.h"
#include "renderer/Material.h"
#include "renderer/VertexAttribBinding.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/TextureCube.h"
#include "renderer/TextureCache.h"

// 2d
#include "2d/PolygonInfo.h"
#include "2d/Sprite.h"
#include "2d/SpriteBatchNode.h"
#include "2d/Camera.h"
#include "2d/NinePatchImageParser.h"
#include "2d/Node.h"
#include "2d/Component.h"
#include "2d/ComponentContainer.h"
#include "2d/__RGBAProtocol.h"
#include "2d/__NodeRGBA.h"
#include "2d/Scene.h"
#include "2d/TransitionScene.h"
#include "2d/Action.h"
#include "2d/ActionInterval.h"
#include "2d/ActionInstant.h"
#include "2d/ActionManager.h"

// network
#include "network/Console.h"
