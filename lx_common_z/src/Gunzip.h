// Unpacking one file into another, as DecompressFile does it: a single member the
// fast way when it can be, every other stream (and every failure) by streaming.
#pragma once

#include "lx_common_z.h"

namespace lxz {

enum class UnpackRoute {
  kFastFirst,
  kStreamingOnly,  // never exported: tests and the fuzz target compare both routes
};

LxZResult GunzipFile(const char* source, const char* target, UnpackRoute route = UnpackRoute::kFastFirst);

}  // namespace lxz
