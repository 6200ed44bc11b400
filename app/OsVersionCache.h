// The system version, queried once: filled by the first query that succeeds and kept
// for the life of the object. GUI thread only.
#pragma once

#include <functional>

class OsVersionCache {
 public:
  // Fills both numbers and answers true, or answers false and fills nothing.
  using Query = std::function<bool(int* major, int* minor)>;

  explicit OsVersionCache(Query query);

  // Major version 6 or more, compared as unsigned, so a system whose version is not
  // known (a query that keeps failing) counts as a recent one. Queries again
  // on every call until one query succeeds.
  bool IsVistaOrLater();

 private:
  Query query_;
  int major_ = -1;
  int minor_ = -1;
};
