/*
 * Turns backslashes into slashes in place, then checks for a directory with stat or creates the
 * directories along the converted path.
 */
#include "sysprim/SysPath.h"

#include <sys/stat.h>

extern "C" {

char* ConvertDir(char* path) {
  if (path == nullptr) return nullptr;
  for (char* at = path; *at != '\0'; ++at) {
    if (*at == '\\') *at = '/';
  }
  return path;
}

bool IsDir(char* path) {
  if (ConvertDir(path) == nullptr) return false;
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

int CreateDir(char* path) {
  if (ConvertDir(path) == nullptr) return 0;
  // Each prefix that ends before a slash is made with mkdir and failures are ignored, so "a/b/c"
  // makes "a" and "a/b" only.
  for (char* at = path; *at != '\0'; ++at) {
    if (*at != '/') continue;
    *at = '\0';
    mkdir(path, 0777);
    *at = '/';
  }
  return 0;
}

}  // extern "C"
