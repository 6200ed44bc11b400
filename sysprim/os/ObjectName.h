// Internal: the names under which sysprim's named objects live.
#pragma once

#include <stddef.h>

#include <string>

namespace ORVIK2 {

// `prefix` followed by `name` with '%' and '/' written as %25 and %2F, so that a
// name stays one entry of the prefix's table or folder and two names never meet.
// When that is longer than `limit` bytes: `prefix`, "%H" and 16 hexadecimal
// digits of a 64-bit hash of the name (a form no escaped name takes). Empty, with
// errno ENAMETOOLONG, when even that does not fit.
std::string MakeObjectName(const std::string& prefix, const char* name, size_t limit);

}  // namespace ORVIK2
