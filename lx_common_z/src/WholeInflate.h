// The fast way to unpack one gzip member: the whole pack inflated in one call
// (libdeflate), sized by the member's trailer. It only ever succeeds or declines:
// it takes the streams it is sure of, and anything else (several members, a
// header CRC, a trailer that lies, damage of any kind, no room for the target)
// is left to the streaming unpacker, which gives every failure its code.
#pragma once

#include <cstddef>

#include "FileSource.h"

namespace lxz {

// The fast way takes a pack when it and its target fit in this many bytes
// together: both are held in memory for the one call (and freed after it), and
// the target is written in one go. Larger packs are streamed, so memory stays
// bounded by this size whatever the pack.
constexpr size_t kWholeBytes = size_t{32} << 20;

// True when `target` now holds the unpacked content of `source`. False when it
// declined: no target, no temporary file, and the source's read offset untouched.
bool InflateWhole(const FileSource& source, const char* target);

}  // namespace lxz
