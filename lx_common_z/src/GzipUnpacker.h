// Strict gunzip through zlib, streaming from the source's read offset: one or
// more whole gzip members (RFC 1952) and nothing after them, or a failure with
// its code and no target. Memory stays two small buffers whatever the sizes.
#pragma once

#include "FileSource.h"
#include "lx_common_z.h"

namespace lxz {

LxZResult StreamGunzip(FileSource& source, const char* target);

}  // namespace lxz
