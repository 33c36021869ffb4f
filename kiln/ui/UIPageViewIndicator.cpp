/*
 * Keeps one dot sprite per page and a separate highlight sprite that is moved onto the dot of the
 * current page. A page count goes to reset, which adds or removes dots and lays them out again;
 * indicate then copies a dot's position to the highlight. The highlight is made in init and used
 * unchecked afterwards, so init must have succeeded before any other call.
 */
#include "ui/UIPageViewIndicator.h"

#include <new>

#include "2d/Sprite.h"
#include "base/Utils.h"
#include "ui/UIPageViewIndicatorImages.h"

namespace kiln {
namespace ui {

namespace {
constexpr float kDefaultSpaceBetweenIndexNodes = 23.0f;
} // namespace

PageViewIndicator::PageViewIndicator()
    : _direction(ScrollView::Direction::HORIZONTAL),
      _currentIndexNode(nullptr),
      _spaceBetweenIndexNodes(kDefaultSpaceBetweenIndexNodes)
{
}

PageViewIndicator::~PageViewIndicator() = default;

PageViewIndicator* PageViewIndicator::create()
{
    return autoreleaseIfInitialised(new (std::nothrow) PageViewIndicator(),
                                    [](PageViewIndicator* indicator) { return indicator->init(); });
}

bool PageViewIndicator::init()
{
    if (!ProtectedNode::init())
        return false;
    // Without the dot image the indicator cannot work, so init fails. The highlight stays hidden
    // until reset finds pages, and its order of 1 draws it over the page dots.
    _currentIndexNode = utils::createSpriteFromBase64(PAGE_VIEW_DOT_PNG);
    if (!_currentIndexNode)
        return false;
    _currentIndexNode->setVisible(false);
    addProtectedChild(_currentIndexNode, 1);
    return true;
}

void PageViewIndicator::setDirection(ScrollView::Direction direction)
{
    _direction = direction;
    rearrange();
}

void PageViewIndicator::reset(int64_t numberOfTotalPages)
{
    // Takes a count of zero or more. A dot that cannot be created leaves the size unchanged, and
    // the check inside the loop then stops it from running forever.
    while (_indexNodes.size() < numberOfTotalPages)
    {
        int64_t before = _indexNodes.size();
        increaseNumberOfPages();
        if (_indexNodes.size() == before)
            break;
    }
    while (_indexNodes.size() > numberOfTotalPages)
        decreaseNumberOfPages();
    rearrange();
    _currentIndexNode->setVisible(!_indexNodes.empty());
}

void PageViewIndicator::indicate(int64_t index)
{
    // An index of -1, meaning no current page, is ignored and the highlight stays where it is.
    if (index < 0 || index >= _indexNodes.size())
        return;
    _currentIndexNode->setPosition(_indexNodes.at(index)->getPosition());
}

// Centres the dots on the origin along the direction. Three dots of 32 with a space of 23 take
// 142, so their centres fall at -55, 0 and 55. A column negates the value, which puts the first
// dot at the top. The highlight does not move until the next indicate.
void PageViewIndicator::rearrange()
{
    if (_indexNodes.empty())
        return;
    bool horizontal = _direction == ScrollView::Direction::HORIZONTAL;
    Size indexNodeSize = _indexNodes.front()->getContentSize();
    float sizeValue = horizontal ? indexNodeSize.width : indexNodeSize.height;
    int64_t count = _indexNodes.size();
    float totalSizeValue = sizeValue * count + _spaceBetweenIndexNodes * (count - 1);
    float posValue = -(totalSizeValue / 2) + (sizeValue / 2);
    for (Node* indexNode : _indexNodes)
    {
        if (horizontal)
            indexNode->setPosition(Vec2(posValue, indexNodeSize.height / 2.0f));
        else
            indexNode->setPosition(Vec2(indexNodeSize.width / 2.0f, -posValue));
        posValue += sizeValue + _spaceBetweenIndexNodes;
    }
}

void PageViewIndicator::setSpaceBetweenIndexNodes(float spaceBetweenIndexNodes)
{
    if (_spaceBetweenIndexNodes == spaceBetweenIndexNodes)
        return;
    _spaceBetweenIndexNodes = spaceBetweenIndexNodes;
    rearrange();
}

void PageViewIndicator::setSelectedIndexColor(const Color3B& color)
{
    _currentIndexNode->setColor(color);
}

const Color3B& PageViewIndicator::getSelectedIndexColor() const
{
    return _currentIndexNode->getColor();
}

void PageViewIndicator::increaseNumberOfPages()
{
    Sprite* indexNode = utils::createSpriteFromBase64(PAGE_VIEW_DOT_PNG);
    if (!indexNode)
        return;
    addProtectedChild(indexNode);
    _indexNodes.pushBack(indexNode);
}

void PageViewIndicator::decreaseNumberOfPages()
{
    if (_indexNodes.empty())
        return;
    // Erasing comes second because front() must still name the same dot in both calls.
    removeProtectedChild(_indexNodes.front());
    _indexNodes.eraseObject(_indexNodes.front());
}

void PageViewIndicator::clear()
{
    // The highlight is a separate child, so it is only hidden and can be shown again by reset.
    for (Node* indexNode : _indexNodes)
        removeProtectedChild(indexNode);
    _indexNodes.clear();
    _currentIndexNode->setVisible(false);
}

} // namespace ui
} // namespace kiln
