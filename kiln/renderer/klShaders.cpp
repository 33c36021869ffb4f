#include "renderer/klShaders.h"

namespace kiln {

#include "renderer/shaders/klPositionTextureColor.h"
#include "renderer/shaders/klPositionColor.h"
#include "renderer/shaders/klPositionTexture.h"
#include "renderer/shaders/klLabel.h"
#include "renderer/shaders/klCameraClear.h"
#include "renderer/shaders/kl3D.h"

} // namespace kiln
