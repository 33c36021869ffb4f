#pragma once

#include <string>

#include <picojson.h>

// One element of the saved-circuit list ("savelist", newest first):
// {"id":…,"name":…}, the circuit's identifier and its display name.
class CircuitListEntry
{
public:
    std::string id;
    std::string name;

    picojson::value toValue() const;

    // A stored element as an entry: an object with string members "id" and
    // "name". False, leaving `entry` alone, for anything else.
    static bool fromValue(const picojson::value& value, CircuitListEntry* entry);

    // Whether the element is an object whose "id" is the string `id`.
    static bool hasId(const picojson::value& value, const std::string& id);

    // Whether `id` has the identifier form, 14 ASCII digits ("%Y%m%d%H%M%S").
    // Identifiers read back from the store name files only when it holds.
    static bool isCircuitId(const std::string& id);
};
