// The QueryInterface answer every object gives: itself, with one more reference,
// for IKnown and its own interface name.
#pragma once

#include "n4sdk/iknown.h"

namespace n4sdk {

int answerQuery(IKnown* self, const char* ownIid, const char* iid, IKnown** out);

}  // namespace n4sdk
