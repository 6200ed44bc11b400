// Records what a download reports through its two callbacks, and lets a test wait
// for its end: the progress call that completes it, or an error.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gktest {

struct ProgressCall {
  std::string name;
  std::string local_dir;
  int index, count, file_received, file_size, total_received, total_size;
  std::thread::id thread;
};

struct ErrorCall {
  bool first_argument_null;
  int code;
  std::string text;
  std::thread::id thread;
};

class DownloadRecorder {
 public:
  // The callbacks to hand to start_file_download_process, with `this` as user.
  static void on_progress(const char* name, const char* local_dir, int index, int count, int file_received,
                          int file_size, int total_received, int total_size, void* user);
  static void on_error(const char* unused, int code, const char* text, void* user);

  // Run inside the callbacks, on the thread that reports (no lock held).
  void set_progress_hook(std::function<void(const ProgressCall&)> hook) { hook_ = std::move(hook); }
  void set_error_hook(std::function<void(const ErrorCall&)> hook) { error_hook_ = std::move(hook); }

  // True once the download completed or failed within the time limit.
  bool wait_for_end(int timeout_ms = 60000) const;
  // Waits for at least `count` progress calls.
  bool wait_for_progress(std::size_t count, int timeout_ms = 60000) const;

  std::vector<ProgressCall> progress() const;
  std::vector<ErrorCall> errors() const;

 private:
  bool ended_locked() const;

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<ProgressCall> progress_;
  std::vector<ErrorCall> errors_;
  std::function<void(const ProgressCall&)> hook_;
  std::function<void(const ErrorCall&)> error_hook_;
};

}  // namespace gktest
