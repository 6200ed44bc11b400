#include "PipeFolder.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ORVIK2 {

namespace {

bool OursAlone(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return false;
  if (!S_ISDIR(status.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  if (status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

bool Usable(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return OursAlone(path);
}

}  // namespace

std::string PipeFolder() {
  // The session's folder for this user; one that fails the check is passed over
  // rather than trusted.
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/' && OursAlone(runtime)) {
    const std::string folder = std::string(runtime) + "/sysprim";
    if (Usable(folder)) return folder;
  }
  const std::string folder = "/tmp/sysprim-" + std::to_string(geteuid());
  return Usable(folder) ? folder : std::string();
}

}  // namespace ORVIK2
