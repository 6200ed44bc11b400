// The download connection: takes over a connected socket and fetches a list of
// packed files over it, one request of at most 1024000 bytes outstanding at a
// time, each file appended to "<name>.rar.tmp", renamed to "<name>.rar",
// unpacked to "<name>" and tested by CRC-32. A server that ignores Range answers
// a file's first request with the whole file: that body is taken, written and
// reported a chunk at a time as it arrives.
//
// Where the exchange stands is one value (grabkit::Exchange) that changes only
// through change(), under the connection's lock, by the table of HttpExchange.h.
// The socket handle that both threads go by sits under the same lock.
//
// Threads: the caller's thread sets a job up and opens it while the connection is
// out of the reactor (new, or after detach()); pause, resume and stop may come
// from any thread. Responses, timers and callbacks run on the reactor thread,
// except the one progress call of a download whose files are all present.
#pragma once

#include <ace/SOCK_Stream.h>

#include <cstdint>
#include <optional>
#include <string>

#include "HTTPProtocl.h"
#include "HttpExchange.h"
#include "HttpResponseHead.h"
#include "TQ_Peer_Handler_T.h"
#include "TransferWatch.h"
#include "http_download_impl.h"

class HttpDownConn : public TQ_Peer_Handler_T<ACE_SOCK_Stream, HTTPProtocl> {
 public:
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

  // A pause holds the next request, and what the server sent that is not handled
  // yet (read or not: pieces of a long answer, the next answer sent ahead);
  // resume sends the one and takes the others.
  int pause();
  int resume() override;
  int stop();

  int handle_input(ACE_HANDLE = ACE_INVALID_HANDLE) override;
  int handle_timeout(const ACE_Time_Value& now, const void* act) override;

 private:
  using Event = grabkit::ExchangeEvent;
  using Phase = grabkit::ExchangePhase;
  struct Change {
    grabkit::Exchange from, to;
  };

  // The one way the exchange changes; nothing when the event does not apply.
  // Entering kAwaiting starts the transfer watch again.
  std::optional<Change> change(Event event, int code = 0);
  void log_change(const Change& change, Event event, grabkit::TransferWatch::Verdict verdict) const;
  Phase phase() const;
  bool handling() const;

  ACE_HANDLE socket() const;
  void close_socket();

  std::string directory_of(int index) const;
  std::string file_path(int index) const { return directory_of(index) + job_.files[index]->name; }
  int check_records() const;
  bool is_present(int index);
  bool advance();
  void take_answer(ACE_Message_Block* raw);
  int make_httpdownload_request();
  void await_more_body();
  void request_next();
  int decompress_file_i(const std::string& rar_path);
  bool crc_matches(const std::string& path, unsigned int expected) const;
  void complete_file(const std::string& dir);
  void progress(int index, const std::string& dir, int file_received);
  void report_progress(int index, const std::string& dir, int file_received);
  void fail(int code, bool close_socket);
  void refuse(int code);
  void end(int code, bool close_socket);

  Job job_;
  int current_ = 0;
  int file_received_ = 0;
  int total_received_ = 0;
  grabkit::ExpectedResponse expected_{};
  // Bytes of a long answer's body still due, taken in pieces of one chunk.
  int64_t body_due_ = 0;
  // Under lock_.
  grabkit::Exchange exchange_;
  ACE_HANDLE socket_ = ACE_INVALID_HANDLE;
  grabkit::TransferWatch watch_;
};
