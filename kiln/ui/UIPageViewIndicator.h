#pragma once

#include "2d/ProtectedNode.h"
#include "base/Vector.h"
#include "ui/UIScrollView.h"

namespace kiln {

class Sprite;

namespace ui {

// A row (or column) of dots, one per page, centred on its origin, with a
// highlighted dot over the current page.
class PageViewIndicator : public ProtectedNode
{
public:
    static PageViewIndicator* create();

    ~PageViewIndicator() override;

    void setDirection(ScrollView::Direction direction);
    void reset(int64_t numberOfTotalPages);
    void indicate(int64_t index);
    void clear();
    void setSpaceBetweenIndexNodes(float spaceBetweenIndexNodes);
    float getSpaceBetweenIndexNodes() const { return _spaceBetweenIndexNodes; }
    void setSelectedIndexColor(const Color3B& color);
    const Color3B& getSelectedIndexColor() const;
    const Vector<Node*>& getIndexNodes() const { return _indexNodes; }
    Sprite* getCurrentIndexNode() const { return _currentIndexNode; }

protected:
    PageViewIndicator();

    bool init() override;
    void increaseNumberOfPages();
    void decreaseNumberOfPages();
    void rearrange();

    ScrollView::Direction _direction;
    Vector<Node*> _indexNodes;
    Sprite* _currentIndexNode;
    float _spaceBetweenIndexNodes;
};

} // namespace ui
} // namespace kiln
