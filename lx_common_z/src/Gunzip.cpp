#include "Gunzip.h"

#include "FileSource.h"
#include "GzipUnpacker.h"
#include "WholeInflate.h"

namespace lxz {

LxZResult GunzipFile(const char* source, const char* target, UnpackRoute route) {
  FileSource in;
  if (!in.Open(source)) return LXZ_CANNOT_READ;
  // A declined or failed fast attempt leaves nothing behind and the read offset at
  // the start, so the streaming unpacker gives exactly today's results and codes.
  if (route == UnpackRoute::kFastFirst && InflateWhole(in, target)) return LXZ_OK;
  return StreamGunzip(in, target);
}

}  // namespace lxz
