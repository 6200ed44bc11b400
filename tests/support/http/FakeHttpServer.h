// A scriptable HTTP/1.1 server on 127.0.0.1 for download tests. By default it
// serves its files like a static file server (200, 206 with Content-Range, 404,
// 416) on kept-alive connections; a script can answer any request differently:
// late, in small pieces, cut short, stalled, closed or reset. Every request is
// recorded with the connection it came on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Loopback.h"
#include "LoopbackAcceptor.h"

namespace httptest {

struct SeenRequest {
  int connection = 0;  // 1 for the first connection accepted
  std::string text;    // as received, up to and including the empty line
  std::string method;
  std::string target;
  // The value of a header (names match without regard to case); "" when absent.
  std::string header(const std::string& name) const;
};

// What the server does for one request.
struct FakeAnswer {
  std::string bytes;           // sent as they are: status line, headers, body
  int delay_ms = 0;            // before the first byte
  std::size_t piece = 0;       // send in pieces of this many bytes (0: at once)
  int piece_delay_ms = 0;      // between pieces
  // Before each piece after the first the server waits until this holds (polled;
  // `fd` is the server's end): a piece goes out once the client reached a state.
  std::function<bool(int fd)> next_piece_when;
  long cut_after = -1;         // send only this many bytes, then close (or stall)
  bool stall = false;          // after the bytes (or the cut), stay open and silent
  bool close = false;          // close the connection after the answer
  bool reset = false;          // close with a reset instead of a clean close
};

// A complete answer: the status line, the given header lines, Content-Length
// (unless a header line already names one, or `with_length` is false) and the body.
std::string http_answer(const std::string& status_line, const std::vector<std::string>& headers,
                        const std::string& body, bool with_length = true);

class FakeHttpServer {
 public:
  // The answer to the request with this index (0-based, over all connections).
  using Script = std::function<FakeAnswer(const SeenRequest& request, int index)>;

  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return acceptor_.port(); }
  void add_file(const std::string& target, std::string content);
  void set_script(Script script);
  // Accept connections and reset them at once, before reading anything.
  void set_reset_on_accept(bool reset);

  // The static file server's answer.
  FakeAnswer static_answer(const SeenRequest& request) const;
  // The answer of a static server that ignores Range: 200 and the whole file.
  FakeAnswer whole_file_answer(const SeenRequest& request) const;

  std::vector<SeenRequest> requests() const;
  int connection_count() const;
  // Waits until `count` requests are in; false on time-out.
  bool wait_for_requests(std::size_t count, int timeout_ms) const;

 private:
  // The file the request names; false when there is none.
  bool find_file(const SeenRequest& request, std::string* content) const;
  void accepted(int fd);
  void serve(int fd, int number);
  bool send_answer(int fd, const FakeAnswer& answer);
  void wait_until_stopped_or_closed(int fd) const;

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::map<std::string, std::string> files_;
  Script script_;
  bool reset_on_accept_ = false;
  std::vector<SeenRequest> requests_;
  int connections_ = 0;
  LoopbackAcceptor acceptor_{[this](int fd) { accepted(fd); }};  // last: stops first
};

}  // namespace httptest
