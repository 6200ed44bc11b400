// Where the benchmark keeps its data and downloads: on tmpfs (/dev/shm) when it
// has room, since a disk would be measured along with the download; otherwise
// in the build tree.
#pragma once

#include <cstdint>
#include <string>

struct BenchFolder {
  std::string path;
  std::string where;  // what the report says about it
  bool tmpfs = false;
};

// "/dev/shm/quillon-grabkit-bench-<uid>" (made owner-only, refused when another
// user holds the name) when /dev/shm is tmpfs with room for `data_bytes` (the
// data, unless it is there already under `plan_name`) and `download_bytes`;
// otherwise `fallback`.
BenchFolder choose_bench_folder(const std::string& plan_name, int64_t data_bytes, int64_t download_bytes,
                                const std::string& fallback);

// Describes a folder given by hand.
BenchFolder given_bench_folder(const std::string& path);
