/*
 * Runs the query until one call succeeds and keeps its numbers; an unknown major of -1 passes the
 * test.
 */
#include "app/OsVersionCache.h"

#include <utility>

OsVersionCache::OsVersionCache(Query query) : query_(std::move(query)) {}

bool OsVersionCache::IsVistaOrLater() {
  if (major_ == -1) {
    int major = 0;
    int minor = 0;
    if (query_(&major, &minor)) {
      major_ = major;
      minor_ = minor;
    }
  }
  return static_cast<unsigned>(major_) >= 6u;
}
