/*
 * Lists the entries of one directory whose names match a wildcard pattern, with the size, MS-DOS
 * style modification time and directory flag of each. OpenDir splits the pattern at its last
 * slash, opens the directory part and finds the first match at once, so a pattern with no match
 * yields no handle. ReadDir hands out that stored entry first and then reads on. CloseDir frees a
 * handle in any state.
 */
#include "sysprim/SysDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <new>

struct DirHandle {
  DIR* dir = nullptr;
  char* pattern = nullptr;  // the last part of the search pattern
  DirInfo first;            // found by OpenDir, handed out by the first ReadDir
  bool firstPending = false;
};

namespace {

// 1980-01-01 00:00:00 and 2107-12-31 23:59:58, the ends of the MS-DOS range.
constexpr uint32_t kDosEarliest = (0u << 25) | (1u << 21) | (1u << 16);
constexpr uint32_t kDosLatest = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;

// Packs local time into the MS-DOS format, with date bits (years since 1980, month, day) above
// time bits (hour, minute, seconds/2). For 2000-03-15 10:20:31 the date bits hold 20, 3 and 15 and
// the time bits 10, 20 and 15. Years outside 1980 to 2107 are clamped to the two ends.
uint32_t DosTime(time_t when) {
  tm local{};
  if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) return kDosEarliest;
  if (local.tm_year > 207) return kDosLatest;
  const uint32_t date = (static_cast<uint32_t>(local.tm_year - 80) << 9) |
                        (static_cast<uint32_t>(local.tm_mon + 1) << 5) | static_cast<uint32_t>(local.tm_mday);
  const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) | (static_cast<uint32_t>(local.tm_min) << 5) |
                        static_cast<uint32_t>(local.tm_sec / 2);
  return (date << 16) | time;
}

// '*' stands for any run of characters, '?' for one; nothing else is special.
bool Matches(const char* pattern, const char* name) {
  // On a mismatch after a '*', the star takes one more character of the name and matching restarts
  // there. For "a*c" against "abc": 'a' matches and the star is noted, then 'c' fails on 'b', so
  // the star takes 'b' and 'c' matches 'c'.
  const char* star = nullptr;
  const char* retry = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      retry = name;
    } else if (*pattern == '?' || (*pattern != '\0' && *pattern == *name)) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++retry;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // Trailing stars match an empty rest, so "a*" matches "a".
  return *pattern == '\0';
}

bool FindNext(DirHandle* handle, DirInfo* info) {
  while (const dirent* entry = readdir(handle->dir)) {
    if (!Matches(handle->pattern, entry->d_name)) continue;
    struct stat status;
    const int at = dirfd(handle->dir);
    // A dangling link is listed as itself; an entry gone meanwhile is skipped.
    if (fstatat(at, entry->d_name, &status, 0) != 0 &&
        fstatat(at, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    DirInfo found{};
    strncpy(found.fileName, entry->d_name, sizeof found.fileName - 1);
    // Only the low 32 bits of the size are kept.
    found.size = static_cast<uint32_t>(status.st_size);
    found.modTime = DosTime(status.st_mtime);
    found.isDir = S_ISDIR(status.st_mode);
    *info = found;
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

DirHandle* OpenDir(const char* pattern) {
  if (pattern == nullptr) return nullptr;
  const char* slash = strrchr(pattern, '/');
  const char* last = slash != nullptr ? slash + 1 : pattern;
  if (*last == '\0') return nullptr;
  DirHandle* handle = new (std::nothrow) DirHandle;
  if (handle == nullptr) return nullptr;
  // "*.*" is read as "*", so names without a dot are listed too.
  handle->pattern = strdup(strcmp(last, "*.*") == 0 ? "*" : last);
  // The directory part keeps its slash, so that "/x*" lists the root.
  char* directory = slash != nullptr ? strndup(pattern, static_cast<size_t>(slash - pattern) + 1) : strdup(".");
  if (handle->pattern != nullptr && directory != nullptr) handle->dir = opendir(directory);
  free(directory);
  if (handle->dir == nullptr || !FindNext(handle, &handle->first)) {
    CloseDir(handle);
    return nullptr;
  }
  handle->firstPending = true;
  return handle;
}

bool ReadDir(DirHandle* handle, DirInfo* info) {
  if (handle == nullptr || info == nullptr) return false;
  if (handle->firstPending) {
    handle->firstPending = false;
    *info = handle->first;
    return true;
  }
  return FindNext(handle, info);
}

void CloseDir(DirHandle* handle) {
  if (handle == nullptr) return;
  if (handle->dir != nullptr) closedir(handle->dir);
  free(handle->pattern);
  delete handle;
}

}  // extern "C"
