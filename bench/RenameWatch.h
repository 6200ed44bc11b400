// Watches one folder (inotify) for files renamed into it, and notes for each the
// time and the CPU time used so far by one given thread. grabkit renames
// "<name>.rar.tmp" to "<name>.rar" when the last byte of a pack is on disk, and the
// helper renames its output to "<name>" when the unpack is done, so these
// moments split a file's last response into wire, unpack and CRC test.
#pragma once

#include <time.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class RenameWatch {
 public:
  struct Event {
    int64_t time_ns = 0;  // monotonic clock, when the watch read it
    int64_t cpu_ns = 0;   // the watched thread's CPU time then
  };

  RenameWatch(const std::string& folder, clockid_t cpu_clock);
  ~RenameWatch();
  RenameWatch(const RenameWatch&) = delete;
  RenameWatch& operator=(const RenameWatch&) = delete;

  bool watching() const { return watch_fd_ >= 0; }
  // Reads what is still queued and ends the watch.
  void stop();
  // The last rename to `name`; false when none was seen. After stop().
  bool find(const std::string& name, Event* out) const;

 private:
  void loop();
  bool drain();  // false when the inotify descriptor failed

  const clockid_t cpu_clock_;
  int inotify_fd_ = -1;
  int watch_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  mutable std::mutex lock_;
  std::map<std::string, Event> renamed_;
  std::thread thread_;
};
