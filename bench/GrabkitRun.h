// One download through grabkit over a socket that the caller connected, from
// start_file_download_process to its end: the final progress call or an error.
// The callbacks run on grabkit's reactor thread (or, when every file is present,
// on the starting thread before start() returns).
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "DownloadList.h"
#include "ServerConnect.h"

class GrabkitRun {
 public:
  struct Progress {
    const char* name;        // valid during the hook only
    const char* local_dir;   // valid during the hook only
    int index, count, file_received, file_size, total_received, total_size;
    int64_t time_ns;         // monotonic clock
    int64_t thread_cpu_ns;   // CPU time of the reporting thread so far
    pthread_t thread;
    bool last() const { return total_received == total_size; }
  };
  using ProgressHook = std::function<void(const Progress&)>;

  // The list and the root stay valid until the run is destroyed.
  GrabkitRun(DownloadList& list, const std::string& root);
  ~GrabkitRun();
  GrabkitRun(const GrabkitRun&) = delete;
  GrabkitRun& operator=(const GrabkitRun&) = delete;

  // Runs inside every progress call, on the reporting thread; set before start().
  void set_progress_hook(ProgressHook hook) { hook_ = std::move(hook); }

  // Hands the connected `socket` to grabkit (which owns it from then on); false
  // when grabkit refuses the arguments (the socket is then closed here).
  bool start(const ServerAddress& server, int socket);
  // Blocks until the end; false when timeout_ms passed first (a negative value
  // waits without limit).
  bool wait(int timeout_ms);

  bool failed() const;
  int error_code() const;
  // grabkit's error text, as it passes it (GBK).
  std::string error_text() const;

 private:
  static void on_progress(const char* name, const char* local_dir, int index, int count, int file_received,
                          int file_size, int total_received, int total_size, void* user);
  static void on_error(const char* unused, int code, const char* text, void* user);

  DownloadList& list_;
  const std::string root_;
  file_download* download_;
  ProgressHook hook_;
  mutable std::mutex lock_;
  std::condition_variable ended_;
  bool done_ = false;
  int error_code_ = 0;
  std::string error_text_;
};
