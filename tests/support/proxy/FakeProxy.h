// A scripted proxy on 127.0.0.1 for handshake tests: every connection it accepts
// runs the same script of steps (read so many bytes, read a header, answer, pause,
// stall, close, reset, echo, relay to a server), so a test can play any proxy, well-behaved or not,
// and compare the bytes the client sent. A script may also be chosen for each
// connection by the first bytes the client sends (its destination, say), so that
// one proxy answers several clients differently.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackAcceptor.h"

namespace proxytest {

struct ProxyStep {
  enum class Kind { Read, ReadHeader, Send, Pause, Stall, Echo, Relay, Close, Reset };
  Kind kind = Kind::Close;
  std::size_t count = 0;   // Read: how many bytes
  std::string bytes;       // Send
  std::size_t piece = 0;   // Send: in pieces of this many bytes (0: at once)
  int piece_delay_ms = 0;  // Send: between pieces; Pause: how long
  int port = 0;            // Relay: the server's port on 127.0.0.1
  std::function<bool()> until;  // Pause: then until this holds (polled)
};

// Reads exactly `count` bytes.
ProxyStep read_bytes(std::size_t count);
// Reads up to and including the first empty line.
ProxyStep read_header();
ProxyStep send_bytes(std::string bytes, std::size_t piece = 0, int piece_delay_ms = 0);
// Does nothing for `ms` milliseconds: a slow proxy.
ProxyStep pause(int ms);
// Does nothing until `ready` holds: a proxy that answers once the client has
// reached a state.
ProxyStep pause_until(std::function<bool()> ready);
// Stays open and silent until the client closes (what it sends is recorded).
ProxyStep stall();
// Sends back everything that comes until the client closes: a tunnel to an echo.
ProxyStep echo();
// Passes everything on between the client and 127.0.0.1:`port` until either
// closes: a tunnel to a real server (the client's bytes are recorded).
ProxyStep relay_to(int port);
ProxyStep close_connection();
ProxyStep reset_connection();

// What happened on one connection.
struct ProxySession {
  std::string received;        // every byte the steps took from the client
  bool client_closed = false;  // the client closed while a step waited for it
};

class FakeProxy {
 public:
  // The script ends with a close unless it ends otherwise; the client closing
  // ends it early.
  explicit FakeProxy(std::vector<ProxyStep> script);
  // Each connection first reads `head_bytes`, then runs the script that `choose`
  // gives for them.
  using Chooser = std::function<std::vector<ProxyStep>(const std::string& head)>;
  FakeProxy(std::size_t head_bytes, Chooser choose);
  ~FakeProxy();
  FakeProxy(const FakeProxy&) = delete;
  FakeProxy& operator=(const FakeProxy&) = delete;

  int port() const { return acceptor_.port(); }
  // Waits until `count` connections have come to the end of the script.
  bool wait_for_sessions(std::size_t count, int timeout_ms) const;
  std::vector<ProxySession> sessions() const;  // those that ended, in that order
  std::size_t accepted() const;                 // connections taken in so far

 private:
  void accepted(int fd);
  ProxySession serve(int fd);

  const std::vector<ProxyStep> script_;
  const std::size_t head_bytes_ = 0;
  const Chooser choose_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<ProxySession> sessions_;
  std::size_t accepted_ = 0;
  httptest::LoopbackAcceptor acceptor_{[this](int fd) { accepted(fd); }};  // last: stops first
};

}  // namespace proxytest
