// The sizes of the four workloads: the full run, and the small one that the test
// run uses so that the benchmark cannot rot.
#pragma once

#include <cstdint>
#include <string>

struct BenchPlan {
  std::string name;             // "full" or "small": the data's folder
  int64_t big_bytes;            // (a) the incompressible file in one pack
  int many_count;               // (b) small packs ...
  int many_min_bytes;           //     ... of this many bytes of random content
  int many_max_bytes;
  int mixed_count;              // (c) compressible files of mixed sizes ...
  int mixed_big_every;          //     ... every this many a big one ...
  int64_t mixed_big_min_bytes;  //     ... of this size
  int64_t mixed_big_max_bytes;
  int64_t mixed_small_max_bytes;
  int runs;                     // each side at least this many times

  static BenchPlan full() {
    return BenchPlan{"full", int64_t{512} << 20, 2000, 16 << 10, (64 << 10) - 64, 200, 25,
                     int64_t{3} << 20, int64_t{16} << 20, int64_t{3} << 19, 7};
  }
  static BenchPlan small() {
    return BenchPlan{"small", int64_t{4} << 20, 100, 16 << 10, (64 << 10) - 64, 24, 8,
                     int64_t{7} << 19, int64_t{9} << 19, int64_t{1} << 19, 3};
  }
  // At most what the packs take (every file counted unpacked) ...
  int64_t data_bytes() const {
    return big_bytes + int64_t{many_count} * many_max_bytes +
           int64_t{mixed_count / mixed_big_every + 1} * mixed_big_max_bytes + int64_t{mixed_count} * mixed_small_max_bytes;
  }
  // ... and what one side's downloads take at most: (a)'s pack and its unpacked file.
  int64_t download_bytes() const { return 2 * big_bytes + (int64_t{16} << 20); }

  // What the data was made from: data made for another text is made again.
  std::string data_key() const {
    return "grabkit bench data 1: " + std::to_string(big_bytes) + " " + std::to_string(many_count) + " " +
           std::to_string(many_min_bytes) + "-" + std::to_string(many_max_bytes) + " " +
           std::to_string(mixed_count) + "/" + std::to_string(mixed_big_every) + " " +
           std::to_string(mixed_big_min_bytes) + "-" + std::to_string(mixed_big_max_bytes) + " " +
           std::to_string(mixed_small_max_bytes) + "\n";
  }
};
