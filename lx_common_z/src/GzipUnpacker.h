// Strict gunzip of one file into another: one or more whole gzip members
// (RFC 1952) and nothing after them, or a failure and no target.
#pragma once

#include "lx_common_z.h"

namespace lxz {

LxZResult GunzipFile(const char* source, const char* target);

}  // namespace lxz
