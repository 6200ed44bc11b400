// The fast way to unpack one gzip member: the whole pack inflated in one call
// (libdeflate) from a mapping of the source into a mapping of the temporary
// target, sized by the member's trailer. It only ever succeeds or declines: it
// takes the streams it is sure of, and anything else (several members, a header
// CRC, a trailer that lies, damage of any kind, no room for the target) is left
// to the streaming unpacker, which gives every failure its code.
#pragma once

#include "FileSource.h"

namespace lxz {

// True when `target` now holds the unpacked content of `source`. False when it
// declined: no target, no temporary file, and the source's read offset untouched.
bool InflateWhole(const FileSource& source, const char* target);

}  // namespace lxz
