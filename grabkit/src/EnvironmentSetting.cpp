/*
 * Reads a positive millisecond count from an environment variable, else returns a fallback.
 */
#include "EnvironmentSetting.h"

#include <cstdlib>

namespace grabkit {

int64_t milliseconds_from_environment(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // Trailing text, no digits, zero or a negative value all give the fallback: "25ms" does.
  return end != text && *end == '\0' && value > 0 ? value : fallback;
}

}  // namespace grabkit
