#pragma once

namespace kiln {

class __Array;
class __String;

// Double-dispatch hook of the deprecated data classes: each one's
// acceptVisitor calls the visit operation for its own class.
class DataVisitor
{
public:
    virtual ~DataVisitor() {}
    virtual void visit(const __Array* value) = 0;
    virtual void visit(const __String* value) = 0;
};

} // namespace kiln
