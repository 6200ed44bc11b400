// The major and minor Windows version, queried once and kept (-1 until known).
// A failed query is not kept, so the next test queries again. GUI thread.
#pragma once

#include <functional>

class WindowsVersionCache {
 public:
  using Query = std::function<bool(int* major, int* minor)>;

  explicit WindowsVersionCache(Query query);

  // Major version 6 or more (any minor), the major read as unsigned; true while
  // the version is unknown.
  bool IsVistaOrLater();

 private:
  Query query_;
  int major_ = -1;
  int minor_ = -1;
};
