/*
 * Creates a coloured label and hangs it on a parent, which stays unchanged when the label cannot
 * be made.
 */
#include "other/NodeBuilding.h"

kiln::Label* NodeBuilding::addLabel(kiln::Node* parent, const std::string& text, const char* font, float size,
                                    kiln::Vec2 position, const kiln::Color4B& color)
{
    kiln::Label* label = kiln::Label::createWithTTF(text, font, size);
    if (!label)
        return nullptr;
    label->setTextColor(color);
    label->setPosition(position);
    parent->addChild(label);
    return label;
}
