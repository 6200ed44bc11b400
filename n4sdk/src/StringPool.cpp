/*
 * Duplicate texts find their existing element, so equal texts get the same pointer and the pool
 * grows only with distinct texts.
 */
#include "StringPool.h"

namespace n4sdk {

const char* StringPool::intern(std::string_view text) {
  return texts_.emplace(text).first->c_str();
}

}  // namespace n4sdk
