/*
 * Answers QueryInterface with the object itself and one more reference, for IKnown or its own
 * name; any other name gives -1.
 */
#include "Query.h"

#include <cstring>

namespace n4sdk {

int answerQuery(IKnown* self, const char* ownIid, const char* iid, IKnown** out) {
  if (!out) return -1;
  *out = nullptr;
  if (!iid || (std::strcmp(iid, N4_IID_IKNOWN) != 0 && std::strcmp(iid, ownIid) != 0)) return -1;
  self->AddRef();
  *out = self;
  return 0;
}

}  // namespace n4sdk
