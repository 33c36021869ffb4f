/*
 * Turns saved-circuit list elements into JSON and back, and tests identifiers. Reading checks only
 * that both members are strings, so a caller that will use the id as a store key or file name must
 * also pass it through isCircuitId.
 */
#include "CircuitListEntry.h"

namespace {

constexpr size_t kCircuitIdLength = 14;

} // namespace

picojson::value CircuitListEntry::toValue() const
{
    picojson::object object;
    object["id"] = picojson::value(id);
    object["name"] = picojson::value(name);
    return picojson::value(std::move(object));
}

bool CircuitListEntry::fromValue(const picojson::value& value, CircuitListEntry* entry)
{
    if (!value.is<picojson::object>())
        return false;
    const picojson::object& object = value.get<picojson::object>();
    auto id = object.find("id");
    auto name = object.find("name");
    if (id == object.end() || name == object.end() || !id->second.is<std::string>() || !name->second.is<std::string>())
        return false;
    entry->id = id->second.get<std::string>();
    entry->name = name->second.get<std::string>();
    return true;
}

bool CircuitListEntry::hasId(const picojson::value& value, const std::string& id)
{
    if (!value.is<picojson::object>())
        return false;
    const picojson::object& object = value.get<picojson::object>();
    auto found = object.find("id");
    // The name is not looked at, so an element without one still matches by id.
    return found != object.end() && found->second.is<std::string>() && found->second.get<std::string>() == id;
}

bool CircuitListEntry::isCircuitId(const std::string& id)
{
    if (id.size() != kCircuitIdLength)
        return false;
    for (char c : id)
    {
        // Length alone would accept "2024-01-01 123", also 14 characters; its first '-' fails
        // here.
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}
