/*
 * Plays a scripted proxy. The LoopbackAcceptor hands each accepted descriptor to accepted(), which
 * counts it and spawns serve() through the acceptor. serve runs the fixed script, or the one the
 * chooser picks from the first head_bytes_ of input. The finished session is then appended under
 * lock_, and changed_ wakes wait_for_sessions. In serve, `in` holds every byte received and
 * `taken` marks how far the steps have consumed it, so bytes read ahead by one step stay for the
 * next.
 */
#include "FakeProxy.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "Loopback.h"

namespace proxytest {
namespace {

ProxyStep step(ProxyStep::Kind kind) {
  ProxyStep s;
  s.kind = kind;
  return s;
}

// Loops because send may take only part of the buffer. It returns false on an error or a closed
// peer; MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
bool send_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

ProxyStep read_bytes(std::size_t count) {
  ProxyStep s = step(ProxyStep::Kind::Read);
  s.count = count;
  return s;
}
ProxyStep read_header() { return step(ProxyStep::Kind::ReadHeader); }
ProxyStep send_bytes(std::string bytes, std::size_t piece, int piece_delay_ms) {
  ProxyStep s = step(ProxyStep::Kind::Send);
  s.bytes = std::move(bytes);
  s.piece = piece;
  s.piece_delay_ms = piece_delay_ms;
  return s;
}
ProxyStep pause(int ms) {
  ProxyStep s = step(ProxyStep::Kind::Pause);
  s.piece_delay_ms = ms;
  return s;
}
ProxyStep pause_until(std::function<bool()> ready) {
  ProxyStep s = step(ProxyStep::Kind::Pause);
  s.until = std::move(ready);
  return s;
}
ProxyStep stall() { return step(ProxyStep::Kind::Stall); }
ProxyStep echo() { return step(ProxyStep::Kind::Echo); }
ProxyStep relay_to(int port) {
  ProxyStep s = step(ProxyStep::Kind::Relay);
  s.port = port;
  return s;
}
ProxyStep close_connection() { return step(ProxyStep::Kind::Close); }
ProxyStep reset_connection() { return step(ProxyStep::Kind::Reset); }

FakeProxy::FakeProxy(std::vector<ProxyStep> script) : script_(std::move(script)) {}

FakeProxy::FakeProxy(std::size_t head_bytes, Chooser choose) : head_bytes_(head_bytes), choose_(std::move(choose)) {}

FakeProxy::~FakeProxy() { acceptor_.stop(); }

bool FakeProxy::wait_for_sessions(std::size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return sessions_.size() >= count; });
}

std::vector<ProxySession> FakeProxy::sessions() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sessions_;
}

std::size_t FakeProxy::accepted() const {
  std::lock_guard<std::mutex> guard(lock_);
  return accepted_;
}

void FakeProxy::accepted(int fd) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++accepted_;
  }
  acceptor_.spawn([this, fd] {
    const ProxySession session = serve(fd);
    std::lock_guard<std::mutex> done(lock_);
    sessions_.push_back(session);
    changed_.notify_all();
  });
}

// Closes the connection at the end, with a reset when the script says so.
ProxySession FakeProxy::serve(int fd) {
  ProxySession session;
  std::string& in = session.received;
  std::size_t taken = 0;  // bytes of `in` that a step has consumed
  // Reads more input; false when the client closed or the proxy stops.
  auto read_more = [&]() {
    char buf[65536];
    // When wait_readable returns false the session ends without client_closed being set; only recv
    // returning 0 or an error sets it.
    if (!acceptor_.wait_readable(fd)) return false;
    const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    if (got <= 0) {
      session.client_closed = true;
      return false;
    }
    in.append(buf, static_cast<std::size_t>(got));
    return true;
  };
  bool reset = false;
  bool going = true;
  auto read_count = [&](std::size_t count) {
    while (going && in.size() - taken < count) going = read_more();
    // The min clamps `taken` when the client closed early: reading 10 bytes with only 4 in hand
    // leaves taken at 4, not 10.
    taken = std::min(in.size(), taken + count);
  };
  std::vector<ProxyStep> chosen;
  if (choose_) {
    read_count(head_bytes_);
    // The chooser sees exactly head_bytes_ bytes even when recv brought more; the extra stays past
    // `taken` for the chosen script. No script is chosen if the client closed before the head was
    // complete.
    if (going) chosen = choose_(in.substr(0, head_bytes_));
  }
  const std::vector<ProxyStep>& script = choose_ ? chosen : script_;
  for (auto s = script.begin(); going && s != script.end(); ++s) {
    switch (s->kind) {
      case ProxyStep::Kind::Read:
        read_count(s->count);
        break;
      case ProxyStep::Kind::ReadHeader: {
        std::size_t end;
        while (going && (end = in.find("\r\n\r\n", taken)) == std::string::npos) going = read_more();
        // The four bytes of the blank line are consumed, so whatever follows the header is left
        // for the next step. The search starts at `taken`, so an earlier header's blank line is
        // not found again.
        taken = going ? end + 4 : in.size();
        break;
      }
      case ProxyStep::Kind::Send: {
        // For example, 10 bytes with piece 4 go out as 4, 4 and 2, with piece_delay_ms waited
        // before the second and the third.
        const std::size_t piece = s->piece > 0 ? s->piece : std::max<std::size_t>(s->bytes.size(), 1);
        for (std::size_t at = 0; going && at < s->bytes.size(); at += piece) {
          going = (at == 0 || acceptor_.pause_ms(s->piece_delay_ms)) &&
                  send_all(fd, s->bytes.data() + at, std::min(piece, s->bytes.size() - at));
        }
        break;
      }
      case ProxyStep::Kind::Pause:
        // pause sets only the delay and pause_until only the predicate, so each waits on one of
        // the two; a false from the acceptor ends the script.
        going = acceptor_.pause_ms(s->piece_delay_ms) && (!s->until || acceptor_.pause_until(s->until));
        break;
      case ProxyStep::Kind::Stall:
        while (going) going = read_more();
        taken = in.size();
        break;
      case ProxyStep::Kind::Echo:
        while (going) {
          // Echo first sends back any received bytes not yet consumed, then alternates reading and
          // sending until the client closes.
          going = send_all(fd, in.data() + taken, in.size() - taken);
          taken = in.size();
          going = going && read_more();
        }
        break;
      case ProxyStep::Kind::Relay: {
        const int server = httptest::connect_loopback(s->port);
        going = server >= 0 && send_all(server, in.data() + taken, in.size() - taken);
        taken = in.size();
        while (going) {
          // The result is a mask: bit 1 for the client and bit 2 for the server. A result of 0,
          // either side closing, or a failed send ends the relay.
          const int ready = acceptor_.wait_readable(fd, server);
          if (ready & 1) {
            going = read_more() && send_all(server, in.data() + taken, in.size() - taken);
            taken = in.size();
          }
          if (going && (ready & 2)) {
            char buf[65536];
            const ssize_t got = ::recv(server, buf, sizeof buf, 0);
            going = got > 0 && send_all(fd, buf, static_cast<std::size_t>(got));
          }
          going = going && ready != 0;
        }
        if (server >= 0) ::close(server);
        break;
      }
      case ProxyStep::Kind::Close:
        going = false;
        break;
      case ProxyStep::Kind::Reset:
        reset = true;
        going = false;
        break;
    }
  }
  if (reset) {
    // SO_LINGER with a zero timeout makes close send a reset instead of an orderly shutdown.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  ::close(fd);
  return session;
}

}  // namespace proxytest
