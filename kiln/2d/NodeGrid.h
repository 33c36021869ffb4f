#pragma once

#include "2d/Node.h"
#include "math/Rect.h"
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"

namespace kiln {

class GridBase;

// A node that draws a target and its own children through a grid: while the
// grid is active, everything they queue in a frame is drawn into the grid's
// texture and the grid's mesh is drawn in its place. Grid actions run on a
// grid node and install their grid in it.
class NodeGrid : public Node
{
public:
    static NodeGrid* create();
    // Grid actions make their grids over the rectangle; Rect::ZERO is the
    // whole texture.
    static NodeGrid* create(const Rect& rect);

    ~NodeGrid() override;

    // Drawn by this node although not one of its children; it keeps its own
    // parent, if any. Retained; null clears it.
    void setTarget(Node* target);
    Node* getTarget() const { return _gridTarget; }

    // Retained; null clears it.
    void setGrid(GridBase* grid);
    GridBase* getGrid() const { return _nodeGrid; }

    const Rect& getGridRect() const { return _gridRect; }
    void setGridRect(const Rect& gridRect) { _gridRect = gridRect; }

    // The target, then the children as a plain node visits them, all inside
    // this node's render group between the grid's begin and end commands.
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    NodeGrid();

    void onGridBeginDraw();
    void onGridEndDraw();

    Node* _gridTarget;
    GridBase* _nodeGrid;
    GroupCommand _groupCommand;
    CustomCommand _gridBeginCommand;
    CustomCommand _gridEndCommand;
    Rect _gridRect;
};

} // namespace kiln
