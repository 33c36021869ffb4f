#pragma once

namespace kiln {

// Interface of the data classes that can copy themselves. clone returns a new
// autoreleased copy; callers that keep it retain it.
class Clonable
{
public:
    virtual ~Clonable() {}
    virtual Clonable* clone() const = 0;
};

} // namespace kiln
