#include "ObjectName.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>

namespace ORVIK2 {

namespace {

// FNV-1a: the names are this user's own, so nobody gains by making two collide;
// the hash only has to keep apart the long names one user picks.
uint64_t HashOf(const char* name) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(name); *at != '\0'; ++at) {
    hash = (hash ^ *at) * 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::string MakeObjectName(const std::string& prefix, const char* name, size_t limit) {
  std::string object = prefix;
  for (const char* at = name; *at != '\0' && object.size() <= limit; ++at) {
    if (*at == '%') {
      object += "%25";
    } else if (*at == '/') {
      object += "%2F";
    } else {
      object += *at;
    }
  }
  if (object.size() <= limit) return object;

  char hashed[3 + 16];
  snprintf(hashed, sizeof hashed, "%%H%016llx", static_cast<unsigned long long>(HashOf(name)));
  object = prefix + hashed;
  if (object.size() <= limit) return object;
  errno = ENAMETOOLONG;
  return std::string();
}

}  // namespace ORVIK2
