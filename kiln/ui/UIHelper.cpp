/*
 * Searches widget trees, cuts UTF-8 text by characters, refreshes layout components and converts
 * rectangles for drawing. The three searches share one recursive template and differ only in the
 * test they hand it. The functions keep no state apart from one global flag, which
 * changeLayoutSystemActiveState sets and doLayout reads before it touches a node.
 */
#include "ui/UIHelper.h"

#include <vector>

#include "2d/Node.h"
#include "base/Director.h"
#include "platform/GLView.h"
#include "ui/UILayoutComponent.h"
#include "ui/UIWidget.h"

namespace kiln {
namespace ui {

bool _activeLayout = true;

namespace {

// A child that is no widget arrives here as null from the cast, so the null check ends that branch
// as well as guarding the first call. A match stops the search at once.
template <typename Matches>
Widget* seekWidget(Widget* root, const Matches& matches)
{
    if (!root)
        return nullptr;
    if (matches(root))
        return root;
    for (Node* child : root->getChildren())
    {
        if (Widget* found = seekWidget(dynamic_cast<Widget*>(child), matches))
            return found;
    }
    return nullptr;
}

// The byte count a lead byte announces, or 0 for a byte that cannot lead.
size_t utf8CharacterLength(unsigned char lead)
{
    // Each mask keeps the marker bits of a lead byte: 0xC3 & 0xE0 is 0xC0, so two bytes. A
    // continuation byte such as 0xA9 matches no case and gives 0.
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

} // namespace

Widget* Helper::seekWidgetByTag(Widget* root, int tag)
{
    return seekWidget(root, [tag](Widget* widget) { return widget->getTag() == tag; });
}

Widget* Helper::seekWidgetByName(Widget* root, const std::string& name)
{
    return seekWidget(root, [&name](Widget* widget) { return widget->getName() == name; });
}

Widget* Helper::seekActionWidgetByActionTag(Widget* root, int tag)
{
    return seekWidget(root, [tag](Widget* widget) { return widget->getActionTag() == tag; });
}

std::string Helper::getSubStringOfUTF8String(const std::string& str, std::string::size_type start,
                                             std::string::size_type length)
{
    if (length == 0)
        return "";

    // The first byte of every character. A character whose bytes run past
    // the end of the text ends with the text.
    std::vector<size_t> characterStarts;
    const size_t byteCount = str.size();
    size_t at = 0;
    while (at < byteCount)
    {
        const size_t width = utf8CharacterLength(static_cast<unsigned char>(str[at]));
        if (width == 0)
            return "";
        characterStarts.push_back(at);
        at = (width > byteCount - at) ? byteCount : at + width;
    }

    const size_t characterCount = characterStarts.size();
    if (start >= characterCount)
        return "";
    const size_t begin = characterStarts[start];
    // Comparing with the characters left keeps start + length from overflowing for npos. In "aéb"
    // the starts are 0, 1 and 3, so start 1 and length 1 cut bytes 1 to 3.
    const size_t end = (length >= characterCount - start) ? byteCount : characterStarts[start + length];
    return str.substr(begin, end - begin);
}

void Helper::changeLayoutSystemActiveState(bool active)
{
    _activeLayout = active;
}

void Helper::doLayout(Node* rootNode)
{
    if (!_activeLayout || !rootNode)
        return;
    // A copy: a refresh may reorder or resize the children it visits.
    const Vector<Node*> children = rootNode->getChildren();
    for (Node* child : children)
    {
        auto* component = dynamic_cast<LayoutComponent*>(child->getComponent(LayoutComponent::COMPONENT_NAME));
        // A child of the copy that has lost its parent during the loop is passed over.
        if (component && child->getParent())
            component->refreshLayout();
    }
}

Rect Helper::restrictCapInsetRect(const Rect& capInsets, const Size& textureSize)
{
    float x = capInsets.origin.x;
    float y = capInsets.origin.y;
    float width = capInsets.size.width;
    float height = capInsets.size.height;

    // Each axis is judged by itself. Insets 40 wide on a texture 30 wide become x 15 and width 1;
    // a texture of no width gives width 0.
    if (textureSize.width < width)
    {
        x = textureSize.width * 0.5f;
        width = textureSize.width > 0.0f ? 1.0f : 0.0f;
    }
    if (textureSize.height < height)
    {
        y = textureSize.height * 0.5f;
        height = textureSize.height > 0.0f ? 1.0f : 0.0f;
    }
    return Rect(x, y, width, height);
}

Rect Helper::convertBoundingBoxToScreen(Node* node)
{
    Director* director = Director::getInstance();
    GLView* view = director->getOpenGLView();
    if (!node || !view)
        return Rect::ZERO;

    const Size frameSize = view->getFrameSize();
    const Size winSize = director->getWinSize();
    const float scaleX = view->getScaleX();
    const float scaleY = view->getScaleY();

    const Size& contentSize = node->getContentSize();
    const Vec2 bottomLeft = node->convertToWorldSpace(Vec2::ZERO);
    const Vec2 topRight = node->convertToWorldSpace(Vec2(contentSize.width, contentSize.height));

    // World positions are scaled about the middle of the window, and y is turned over so that the
    // top edge gives the origin. With scale 2, a window 960 wide and a frame 1920 wide, x 100
    // becomes 2 * (100 - 480) + 960 = 200.
    const float x = scaleX * (bottomLeft.x - winSize.width * 0.5f) + frameSize.width * 0.5f;
    const float y = frameSize.height * 0.5f - scaleY * (topRight.y - winSize.height * 0.5f);
    return Rect(x, y, (topRight.x - bottomLeft.x) * scaleX, (topRight.y - bottomLeft.y) * scaleY);
}

} // namespace ui
} // namespace kiln
