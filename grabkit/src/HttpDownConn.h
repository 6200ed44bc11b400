// The download connection: takes over a connected socket and fetches a list of
// packed files over it, one request of at most 1024000 bytes outstanding at a
// time, each file appended to "<name>.rar.tmp", renamed to "<name>.rar",
// unpacked to "<name>" and tested by CRC-32.
//
// Threads: the caller's thread sets a job up and opens it while the connection is
// out of the reactor (new, or after detach()); pause, resume and stop may come
// from any thread. Responses, timers and callbacks run on the reactor thread,
// except the one progress call of a download whose files are all present.
#pragma once

#include <ace/SOCK_Stream.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "HTTPProtocl.h"
#include "HttpResponseHead.h"
#include "TQ_Peer_Handler_T.h"
#include "http_download_impl.h"

class HttpDownConn : public TQ_Peer_Handler_T<ACE_SOCK_Stream, HTTPProtocl> {
 public:
  enum State { kRunning = 0, kPaused = 1, kStopped = 2, kReset = 3, kDone = 4 };

  struct Job {
    file_info** files = nullptr;
    int count = 0;
    const char* root = nullptr;
    std::string ip;
    int port = 0;
    int total_size = 0;
    file_download_progress_fn progress = nullptr;
    file_download_error_fn error = nullptr;
    void* user = nullptr;
  };

  explicit HttpDownConn(ACE_Reactor* reactor);

  // Caller's thread, connection out of the reactor: the job, and the socket the
  // connection now owns (one it held before is closed).
  void set_job(Job job, ACE_HANDLE socket);
  // Caller's thread: skip present files, then request the first missing one.
  int open(void* = nullptr) override;
  // Out of the reactor for every event, timers cancelled, queued requests dropped;
  // waits for a dispatch to this connection in progress. The socket stays.
  void detach();

  int pause();
  int resume() override;
  int stop();
  bool started() const { return started_; }

  int handle_input(ACE_HANDLE = ACE_INVALID_HANDLE) override;
  int handle_timeout(const ACE_Time_Value& now, const void* act) override;

 private:
  std::string directory_of(int index) const;
  std::string file_path(int index) const { return directory_of(index) + job_.files[index]->name; }
  bool paths_are_safe() const;
  bool is_present(int index);
  bool advance();
  int make_httpdownload_request();
  void request_next();
  int decompress_file_i(const std::string& rar_path);
  bool crc_matches(const std::string& path, unsigned int expected) const;
  void complete_file(const std::string& dir);
  void progress(int index, const std::string& dir, int file_received);
  void fail(int code, bool close_socket);
  void fail_later(int code);
  void note_activity();

  Job job_;
  int current_ = 0;
  int file_received_ = 0;
  int total_received_ = 0;
  grabkit::ExpectedResponse expected_{};
  std::atomic<int> state_{kRunning};
  std::atomic<bool> started_{false};
  std::atomic<bool> awaiting_{false};  // a request is outstanding
  std::atomic<bool> ended_{false};     // failed or done: nothing more happens
  bool deferred_request_ = false;      // under lock_: the next request waits for resume
  int pending_error_ = 0;
  std::atomic<int64_t> last_activity_ms_{0};
  int64_t idle_timeout_ms_ = 0;
};
