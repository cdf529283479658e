#pragma once

#include <chrono>

// How long a test waits for a condition before it calls the wait a failure. A passing test never
// waits it out, so it can be generous: a sanitizer build on a loaded machine is many times slower
// than a plain one, and a bound that only a slow machine reaches is a false failure.
namespace patience {

inline constexpr double kSeconds = 60;
inline constexpr std::chrono::seconds kDuration{60};

}  // namespace patience
