// Times that tests shorten through the environment.
#pragma once

#include <cstdint>

namespace grabkit {

// The environment variable `name` when it holds a positive whole number of
// milliseconds, else `fallback`.
int64_t milliseconds_from_environment(const char* name, int64_t fallback);

}  // namespace grabkit
