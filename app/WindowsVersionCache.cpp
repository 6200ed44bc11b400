/*
 * Keeps the version from the first query that succeeds.
 */
#include "app/WindowsVersionCache.h"

#include <utility>

WindowsVersionCache::WindowsVersionCache(Query query) : query_(std::move(query)) {}

bool WindowsVersionCache::IsVistaOrLater() {
  if (major_ == -1) {
    int major = -1;
    int minor = -1;
    if (query_(&major, &minor)) {
      major_ = major;
      minor_ = minor;
    }
  }
  // A major of -1 cast to unsigned is the largest value, so an unknown version answers true.
  return static_cast<unsigned>(major_) >= 6u;
}
