#include "support/PropertyCheck.h"

#include <cstdlib>
#include <string>

namespace kiln {
namespace testing {

namespace {

// A whole number from the environment, or `fallback` when the variable is
// unset or not a whole number.
uint64_t numberFromEnvironment(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0')
        return fallback;
    return value;
}

} // namespace

int propertyScale()
{
    const uint64_t scale = numberFromEnvironment("KILN_PROPERTY_SCALE", 1);
    // At least one run of each property's cases, and no count past an int.
    if (scale < 1)
        return 1;
    return scale > 100000 ? 100000 : static_cast<int>(scale);
}

uint64_t propertySeed()
{
    return numberFromEnvironment("KILN_PROPERTY_SEED", kPropertySeed);
}

} // namespace testing
} // namespace kiln
