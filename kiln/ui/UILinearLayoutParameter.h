#pragma once

#include "ui/UILayoutParameter.h"

namespace kiln {
namespace ui {

// Where a linear layout puts the widget across its flow.
class LinearLayoutParameter : public LayoutParameter
{
public:
    enum class LinearGravity
    {
        NONE = 0,
        LEFT = 1,
        TOP = 2,
        RIGHT = 3,
        BOTTOM = 4,
        CENTER_VERTICAL = 5,
        CENTER_HORIZONTAL = 6
    };

    static LinearLayoutParameter* create();

    ~LinearLayoutParameter() override;

    void setGravity(LinearGravity gravity) { _linearGravity = gravity; }
    LinearGravity getGravity() const { return _linearGravity; }

    LayoutParameter* createCloneInstance() override;
    // The margin always; the gravity only from another linear parameter.
    void copyProperties(LayoutParameter* model) override;

protected:
    LinearLayoutParameter();

    LinearGravity _linearGravity;
};

} // namespace ui
} // namespace kiln
