#pragma once

#include <string>
#include <vector>

#include <picojson.h>

// One part of a stored circuit: {"rot":…,"type":…,"x":…,"y":…}, the part's
// rotation in degrees (clockwise), its kind and its position in board space.
// A circuit is stored as the array of its parts in the order they were placed.
class CircuitPartRecord
{
public:
    int type = 0;
    double rot = 0.0;
    double x = 0.0;
    double y = 0.0;

    // False, writing nothing, when the rotation or the position is not
    // finite: such a record is left out of the stored circuit.
    bool toValue(picojson::value* value) const;

    // A stored element as a record: an object whose "type", "rot", "x" and
    // "y" are numbers, whose type truncates to a part kind (0 ... 7), whose
    // rotation truncates to an int and whose position fits a float. The
    // ranges are checked on the doubles, before any conversion. False,
    // leaving `record` alone, for anything else.
    static bool fromValue(const picojson::value& value, CircuitPartRecord* record);

    // The circuit's stored text; records that cannot be written are left out.
    static std::string serialize(const std::vector<CircuitPartRecord>& records);
    // The usable records of a circuit's stored text, in order; malformed
    // elements are skipped, and text that is not an array gives none.
    static std::vector<CircuitPartRecord> parse(const std::string& text);
};
