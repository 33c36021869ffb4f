#pragma once

#include <string>

namespace kiln {

// What every kind of label offers: its text can be read and replaced.
class LabelProtocol
{
public:
    virtual ~LabelProtocol() {}
    virtual void setString(const std::string& label) = 0;
    virtual const std::string& getString() const = 0;
};

} // namespace kiln
