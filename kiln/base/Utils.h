#pragma once

#include <cstdint>

namespace kiln {

// The smallest power of two >= x (0 gives 0).
int klNextPOT(int x);

namespace utils {

// atof of at most the first 255 characters, keeping at most 7 decimals.
double atof(const char* text);
// Seconds since the epoch, with microseconds.
double gettime();
// Milliseconds since the epoch.
long long getTimeInMilliseconds();

} // namespace utils
} // namespace kiln
