// Interned copies of texts handed out as borrowed pointers: each distinct text is
// stored once and stays at its address until the pool is destroyed. Not locked.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace n4sdk {

class StringPool {
 public:
  const char* intern(std::string_view text);

 private:
  // Node-based: an element never moves, so its c_str() stays valid.
  std::unordered_set<std::string> texts_;
};

}  // namespace n4sdk
