#include "support/StoredCircuits.h"

#include <cstdio>

#include "platform/UserDefault.h"

namespace kiln {
namespace testing {

std::string StoredCircuits::circuitId(int n)
{
    char id[32];
    std::snprintf(id, sizeof(id), "2024%010d", n);
    return id;
}

std::string StoredCircuits::partsJson(int seed, int parts)
{
    std::string text = "[";
    for (int p = 0; p < parts; ++p)
    {
        char part[112];
        std::snprintf(part, sizeof(part), "%s{\"rot\":%d,\"type\":%d,\"x\":%d.5,\"y\":%d}", p > 0 ? "," : "",
                      (p * 45) % 360, p % 8, 1000 + seed % 97 + p * 37, 700 + p * 29);
        text += part;
    }
    return text + "]";
}

void StoredCircuits::store(int circuits, int parts)
{
    UserDefault* defaults = UserDefault::getInstance();
    for (int n = 0; n < circuits; ++n)
        defaults->setStringForKey(circuitId(n).c_str(), partsJson(n, parts));
}

} // namespace testing
} // namespace kiln
