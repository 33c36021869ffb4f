/*
 * Queues a target and this node's children between two callback commands, so that an active grid
 * can capture what they draw. visit() only records commands; the callbacks run when the renderer
 * reaches them and pass control to the grid's beforeDraw and afterDraw. Target and grid are each
 * held by one reference, taken in the setters and given up on replacement or destruction.
 */
#include "2d/NodeGrid.h"

#include <new>

#include "2d/GridBase.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "renderer/Renderer.h"

namespace kiln {

NodeGrid* NodeGrid::create()
{
    return autoreleaseIfInitialised(new (std::nothrow) NodeGrid(), [](NodeGrid* node) { return node->init(); });
}

NodeGrid* NodeGrid::create(const Rect& rect)
{
    NodeGrid* node = create();
    if (node)
        node->setGridRect(rect);
    return node;
}

NodeGrid::NodeGrid()
    : _gridTarget(nullptr)
    , _nodeGrid(nullptr)
{
}

NodeGrid::~NodeGrid()
{
    KL_SAFE_RELEASE(_nodeGrid);
    KL_SAFE_RELEASE(_gridTarget);
}

void NodeGrid::setTarget(Node* target)
{
    // Retain comes before release so that setting the current target again cannot drop its last
    // reference in between.
    KL_SAFE_RETAIN(target);
    KL_SAFE_RELEASE(_gridTarget);
    _gridTarget = target;
}

void NodeGrid::setGrid(GridBase* grid)
{
    KL_SAFE_RETAIN(grid);
    KL_SAFE_RELEASE(_nodeGrid);
    _nodeGrid = grid;
}

void NodeGrid::onGridBeginDraw()
{
    // Tested when the command runs, not when it is queued; without an active grid the begin
    // command does nothing.
    if (_nodeGrid && _nodeGrid->isActive())
        _nodeGrid->beforeDraw();
}

void NodeGrid::onGridEndDraw()
{
    if (_nodeGrid && _nodeGrid->isActive())
        _nodeGrid->afterDraw(this);
}

void NodeGrid::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible || !renderer)
        return;

    // Only the transform bit goes on to the target and the children.
    uint32_t flags = 0;
    // When neither the parent nor this node has moved, the matrix from the last visit is reused.
    if ((parentFlags & FLAGS_TRANSFORM_DIRTY) || _transformUpdated)
    {
        _modelViewTransform = transform(parentTransform);
        flags = FLAGS_TRANSFORM_DIRTY;
    }
    _transformUpdated = false;

    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    // The group command is already in the outer queue; from here until popGroup, commands go to
    // the group's own queue, which keeps begin, content and end together.
    renderer->pushGroup(_groupCommand.getRenderQueueID());

    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    // While visiting, the projection is the one the tree will be drawn with.
    const bool gridDraws = _nodeGrid && _nodeGrid->isActive();
    // The state is read once, so the push here and the pop below stay paired even if a visited
    // node switches the grid on or off.
    if (gridDraws)
    {
        _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        _nodeGrid->set2DProjection();
    }

    _gridBeginCommand.init(_globalZOrder);
    _gridBeginCommand.func = [this] { onGridBeginDraw(); };
    renderer->addCommand(&_gridBeginCommand);

    if (_gridTarget)
        _gridTarget->visit(renderer, _modelViewTransform, flags);

    const bool visibleByCamera = isVisitableByVisitingCamera();
    visitChildrenAround(renderer, flags, [&] {
        if (visibleByCamera)
            this->draw(renderer, _modelViewTransform, flags);
    });

    if (gridDraws)
        _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);

    _gridEndCommand.init(_globalZOrder);
    _gridEndCommand.func = [this] { onGridEndDraw(); };
    renderer->addCommand(&_gridEndCommand);

    renderer->popGroup();
    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

} // namespace kiln
