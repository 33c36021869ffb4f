/*
 * Keeps the sort keys of a draw request: init stores the global order and derives the 3D flag and
 * view depth from the visit flags, while the base constructor leaves the type unknown, so a
 * subclass has to set its own.
 */
#include "renderer/RenderCommand.h"

#include <cstdio>

#include "2d/Camera.h"

namespace kiln {

namespace {
// The visit flag that asks for drawing in 3D.
constexpr uint32_t kRenderAs3DFlag = 8;
} // namespace

RenderCommand::RenderCommand()
    : _type(Type::UNKNOWN_COMMAND)
    , _globalOrder(0.0f)
    , _isTransparent(true)
    , _skipBatching(false)
    , _is3D(false)
    , _depth(0.0f)
{
}

RenderCommand::~RenderCommand()
{
}

void RenderCommand::init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags)
{
    _globalOrder = globalZOrder;
    if (flags & kRenderAs3DFlag)
    {
        if (const Camera* camera = Camera::getVisitingCamera())
            _depth = camera->getDepthInView(modelViewTransform);
        set3D(true);
    }
    else
    {
        set3D(false);
        _depth = 0.0f;
    }
}

void RenderCommand::printID()
{
    printf("Command Depth: %f\n", _globalOrder);
}

void printBits(size_t size, const void* ptr)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(ptr);
    // The test runs before the decrement, so size 0 prints just the newline; the bytes 0x01, 0x80
    // come out as 10000000 and then 00000001.
    for (size_t i = size; i-- > 0;)
    {
        for (int j = 7; j >= 0; --j)
            printf("%u", static_cast<unsigned>((bytes[i] >> j) & 1u));
    }
    puts("");
}

} // namespace kiln
