/*
 * Turns a circuit's parts into stored JSON text and back. The list functions hand each element to
 * toValue or fromValue and drop those that report false, so one bad part costs only itself.
 * Numbers stay doubles until their ranges are checked.
 */
#include "CircuitPartRecord.h"

#include <cmath>
#include <limits>

#include "SpriteType.h"
#include "StoredJson.h"

namespace {

// Exclusive bounds of the doubles that truncate into an int.
constexpr double kIntLowerBound = -2147483649.0;
// For example, 2147483647.9 passes and truncates to 2147483647, while 2147483648.0 is refused.
constexpr double kIntUpperBound = 2147483648.0;

bool numberMember(const picojson::object& object, const char* key, double* number)
{
    auto found = object.find(key);
    if (found == object.end() || !found->second.is<double>())
        return false;
    *number = found->second.get<double>();
    // The output is already written when this returns false, so fromValue reads into locals and
    // not into the record.
    return std::isfinite(*number);
}

bool fitsFloat(double value)
{
    // Compared as doubles, because converting a value beyond float's range is undefined.
    return std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max());
}

} // namespace

bool CircuitPartRecord::toValue(picojson::value* value) const
{
    // Must come before the values are built: picojson's number constructor throws on NaN or
    // infinity.
    if (!std::isfinite(rot) || !std::isfinite(x) || !std::isfinite(y))
        return false;
    picojson::object object;
    object["type"] = picojson::value(static_cast<double>(type));
    object["rot"] = picojson::value(rot);
    object["x"] = picojson::value(x);
    object["y"] = picojson::value(y);
    *value = picojson::value(std::move(object));
    return true;
}

bool CircuitPartRecord::fromValue(const picojson::value& value, CircuitPartRecord* record)
{
    if (!value.is<picojson::object>())
        return false;
    const picojson::object& object = value.get<picojson::object>();
    double type = 0.0;
    double rot = 0.0;
    double x = 0.0;
    double y = 0.0;
    if (!numberMember(object, "type", &type) || !numberMember(object, "rot", &rot) || !numberMember(object, "x", &x) ||
        !numberMember(object, "y", &y))
        return false;
    // Truncation toward zero: anything above -1 and below the kind count
    // names a kind.
    if (!(type > -1.0 && type < static_cast<double>(kSpriteTypeCount)))
        return false;
    if (!(rot > kIntLowerBound && rot < kIntUpperBound) || !fitsFloat(x) || !fitsFloat(y))
        return false;
    // With the range checked, the cast is defined: 7.9 becomes 7 and -0.5 becomes 0. The position
    // and rotation keep their full double precision.
    record->type = static_cast<int>(type);
    record->rot = rot;
    record->x = x;
    record->y = y;
    return true;
}

std::string CircuitPartRecord::serialize(const std::vector<CircuitPartRecord>& records)
{
    picojson::array array;
    array.reserve(records.size());
    for (const CircuitPartRecord& record : records)
    {
        picojson::value element;
        if (record.toValue(&element))
            array.push_back(std::move(element));
    }
    return StoredJson::serialize(picojson::value(std::move(array)));
}

std::vector<CircuitPartRecord> CircuitPartRecord::parse(const std::string& text)
{
    std::vector<CircuitPartRecord> records;
    // Held in a local because the loop below walks a reference into it.
    picojson::value root = StoredJson::parse(text);
    if (!root.is<picojson::array>())
        return records;
    for (const picojson::value& element : root.get<picojson::array>())
    {
        CircuitPartRecord record;
        if (fromValue(element, &record))
            records.push_back(record);
    }
    return records;
}
