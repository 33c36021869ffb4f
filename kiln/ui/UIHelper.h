#pragma once

#include <string>

#include "math/Rect.h"
#include "math/Size.h"

namespace kiln {

class Node;

namespace ui {

class Widget;

// Whether Helper::doLayout runs the layout components; on at start.
extern bool _activeLayout;

// Static functions over widget trees.
class Helper
{
public:
    // The first widget, the root first and then its widget children depth
    // first in child order, that matches. A plain node and everything below
    // it are skipped, and so are protected children.
    static Widget* seekWidgetByTag(Widget* root, int tag);
    static Widget* seekWidgetByName(Widget* root, const std::string& name);
    static Widget* seekActionWidgetByActionTag(Widget* root, int tag);

    // Characters start .. start + length of UTF-8 text, counted by lead
    // bytes; a byte that cannot lead a character anywhere in the text gives
    // "". std::string::npos as the length takes the rest.
    static std::string getSubStringOfUTF8String(const std::string& str, std::string::size_type start,
                                                std::string::size_type length);

    static void changeLayoutSystemActiveState(bool active);
    // Refreshes the layout component of each child that has one; each
    // refresh lays out that child's own children in turn.
    static void doLayout(Node* rootNode);

    // Cap insets wider or taller than the texture shrink to its middle line.
    static Rect restrictCapInsetRect(const Rect& capInsets, const Size& textureSize);

    // The node's rectangle in window coordinates, origin at the top left.
    static Rect convertBoundingBoxToScreen(Node* node);
};

} // namespace ui
} // namespace kiln
