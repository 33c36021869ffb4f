#pragma once

#include <string>

#include "2d/Node.h"

namespace kiln {

// The root node that the director runs. It is positioned by its centre with
// the anchor ignored, so its own transform is the identity.
class Scene : public Node
{
public:
    static Scene* create();
    static Scene* createWithSize(const Size& size);

    // "<Scene | tag = %d>".
    std::string getDescription() const override;

    // Takes the director's window size as content size.
    bool init() override;
    bool initWithSize(const Size& size);

protected:
    Scene();
};

} // namespace kiln
