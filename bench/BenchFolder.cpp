/*
 * Picks the benchmark's folder: the per-user folder under /dev/shm only when /dev/shm is tmpfs,
 * has room for what the plan needs, and the folder is this user's alone, checked in that order.
 * Otherwise it picks the fallback, with the reason in `where`.
 */
#include "BenchFolder.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

namespace {

const char kShm[] = "/dev/shm";

bool is_tmpfs(const std::string& path) {
  struct statfs fs {};
  return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

int64_t free_bytes(const std::string& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return 0;
  // Blocks free to unprivileged users times the block size; 0 when statfs fails, which counts as
  // no room.
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_bsize);
}

// Our own folder, owner-only; false when the name is taken by anything else.
bool own_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat, so a symbolic link by that name is refused instead of followed; the group and other
  // bits must all be clear.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 0077) == 0;
}

// Rounded down: 1.5 MiB reads "1 MiB".
std::string mib(int64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

BenchFolder choose_bench_folder(const std::string& plan_name, int64_t data_bytes, int64_t download_bytes,
                                const std::string& fallback) {
  const std::string shm_folder = std::string(kShm) + "/quillon-grabkit-bench-" + std::to_string(::getuid());
  if (!is_tmpfs(kShm)) return BenchFolder{fallback, "on disk in " + fallback + " (" + kShm + " is no tmpfs)", false};
  struct stat st {};
  const bool data_there = ::stat((shm_folder + "/" + plan_name + "/data").c_str(), &st) == 0;
  // Data already made for this plan needs no room again; e.g. the full plan's downloads alone need
  // 2 × 512 + 16 = 1040 MiB.
  const int64_t needed = (data_there ? 0 : data_bytes) + download_bytes;
  const int64_t room = free_bytes(kShm);
  if (room < needed) {
    return BenchFolder{fallback,
                       "on disk in " + fallback + " (" + kShm + " has " + mib(room) + " free, " + mib(needed) +
                           " needed)",
                       false};
  }
  if (!own_folder(shm_folder)) {
    return BenchFolder{fallback, "on disk in " + fallback + " (" + shm_folder + " is not ours alone)", false};
  }
  return BenchFolder{shm_folder, "on tmpfs in " + shm_folder, true};
}

BenchFolder given_bench_folder(const std::string& path) {
  const bool tmpfs = is_tmpfs(path);
  return BenchFolder{path, std::string(tmpfs ? "on tmpfs" : "on disk") + " in " + path + " (given)", tmpfs};
}
