/*
 * Runs one client connection on the reactor thread: it resolves the host, tries each endpoint with
 * a non-blocking connect, sends the greeting, waits for the welcome, then exchanges frames and
 * keepalive pings until it fails or is stopped. Other threads touch only the mutex-guarded fields.
 * attach, start, queue and stop post work to the reactor, which drives the rest through onEvents,
 * onTimer and nextDeadline. Callbacks go through notify, which holds a reference on the owning
 * connection during the call.
 */
#include "Link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Connection.h"
#include "Frames.h"
#include "Wire.h"

namespace n4sdk {

Link::~Link() {
  if (fd_ >= 0) ::close(fd_);
}

bool Link::attach(CCallbackInterface* callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A null callback is refused, and so is a second attach, so the callback is set only once.
  if (!callback || callback_) return false;
  callback_ = callback;
  return true;
}

bool Link::start(const LinkSettings& settings) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_ || stopped_) return false;
    started_ = true;
  }
  // The captured shared_ptr keeps the link alive until the task runs. settings_ is written here
  // because only the reactor thread reads it.
  Reactor::instance().post([self = shared_from_this(), settings] {
    self->settings_ = settings;
    self->begin();
  });
  return true;
}

int Link::queue(std::string frame) {
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ready_ || stopped_) return -1;
    // queued_ also counts bytes the reactor has already moved into writing_ but not yet sent, so
    // the limit covers the whole backlog.
    if (queued_ + frame.size() > kMaxQueued) return -2;
    queued_ += frame.size();
    outgoing_ += frame;
    // Only the first queue after a flush posts a new flush; later calls just append, because flush
    // clears flushPosted_ before it drains.
    post = !flushPosted_;
    flushPosted_ = true;
  }
  if (post) this->post(&Link::flush);
  return 0;
}

void Link::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    ready_ = false;
    if (!started_) return;
  }
  post(&Link::finish);
}

CCallbackInterface* Link::detach() {
  CCallbackInterface* callback = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    owner_ = nullptr;
    std::swap(callback, callback_);
  }
  stop();
  return callback;
}

bool Link::stopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

void Link::post(void (Link::*step)()) {
  Reactor::instance().post([self = shared_from_this(), step] { (self.get()->*step)(); });
}

template <class Notify>
void Link::notify(Notify&& call) {
  Connection* connection = nullptr;
  CCallbackInterface* callback = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || !owner_ || !callback_ || !owner_->tryAddRef()) return;
    connection = owner_;
    callback = callback_;
  }
  // The call runs outside the lock, so the callback may call back into the link, for example to
  // queue a send.
  call(callback, connection);
  // May free the connection, which stops this link (the reactor still holds it).
  connection->Release();
}

void Link::begin() {
  if (stopped()) return;
  Reactor& reactor = Reactor::instance();
  id_ = reactor.add(shared_from_this());
  state_ = State::kResolving;
  connectDeadline_ = Clock::now() + std::chrono::milliseconds(settings_.connectTimeoutMs);
  std::weak_ptr<Link> weak = weak_from_this();
  // The resolver's answer is posted back to the reactor holding only a weak reference, so a link
  // that has already finished and been dropped is not revived.
  bool asked = reactor.resolver().resolve(settings_.host, settings_.port, [weak](std::vector<Endpoint> endpoints) {
    Reactor::instance().post([weak, endpoints = std::move(endpoints)]() mutable {
      if (auto self = weak.lock()) self->resolved(std::move(endpoints));
    });
  });
  if (!asked) fail();
}

void Link::resolved(std::vector<Endpoint> endpoints) {
  if (state_ != State::kResolving) return;
  endpoints_ = std::move(endpoints);
  nextEndpoint_ = 0;
  state_ = State::kConnecting;
  connectNext();
}

void Link::connectNext() {
  while (nextEndpoint_ < endpoints_.size()) {
    const Endpoint& endpoint = endpoints_[nextEndpoint_++];
    int fd = ::socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    // A non-blocking connect normally returns EINPROGRESS. The outcome arrives later as EPOLLOUT,
    // and onEvents reads it through SO_ERROR.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length) == 0 ||
        errno == EINPROGRESS) {
      fd_ = fd;
      if (Reactor::instance().watch(id_, fd_, EPOLLOUT)) return;
      fd_ = -1;
    }
    ::close(fd);
  }
  fail();
}

void Link::connected() {
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  state_ = State::kGreeting;
  write(frames::hello());
}

void Link::onEvents(uint32_t events) {
  if (state_ == State::kConnecting) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
      Reactor::instance().unwatch(fd_);
      ::close(fd_);
      fd_ = -1;
      connectNext();
    } else {
      connected();
    }
    return;
  }
  if (state_ != State::kGreeting && state_ != State::kReady) return;
  if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readAll();
  if (fd_ >= 0 && (events & EPOLLOUT)) flush();
}

void Link::readAll() {
  char buffer[65536];
  // At most 16 reads per event, so one busy link cannot hold the thread; epoll is level-triggered
  // here and reports the rest of the data on the next round.
  for (int round = 0; round < 16 && fd_ >= 0; ++round) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // n == 0 means the peer closed. Frames that are already buffered are still handled before the
    // failure below.
    if (n > 0) reader_.feed(std::string_view(buffer, static_cast<size_t>(n)));
    Frame frame;
    FrameReader::Result result;
    while ((result = reader_.next(&frame)) == FrameReader::Result::kFrame) {
      if (!handleFrame(frame) || stopped()) return;
    }
    if (result == FrameReader::Result::kMalformed || n <= 0) {
      fail();  // malformed, closed by the peer, or reset
      return;
    }
  }
}

bool Link::handleFrame(const Frame& frame) {
  int32_t online = 0;
  uint32_t sequence = 0;
  if (state_ == State::kGreeting) {
    if (frame.type != wire::kWelcome || !frames::readWelcome(frame.payload, &online)) {
      fail();
      return false;
    }
    online_.store(online, std::memory_order_relaxed);
    state_ = State::kReady;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A stop from another thread may have arrived in the meantime; ready_ then stays false, so
      // queue keeps refusing.
      ready_ = !stopped_;
    }
    connectDeadline_ = Clock::time_point::max();
    unanswered_ = 0;
    if (settings_.heartbeatMs > 0) nextPing_ = Clock::now() + std::chrono::milliseconds(settings_.heartbeatMs);
    notify([](CCallbackInterface* callback, Connection* connection) { callback->OnReady(connection); });
    return state_ == State::kReady;
  }
  switch (frame.type) {
    case wire::kStatus:
      if (frames::readStatus(frame.payload, &online)) online_.store(online, std::memory_order_relaxed);
      return true;
    case wire::kPing:
      if (frames::readSequence(frame.payload, &sequence)) write(frames::pong(sequence));
      return state_ == State::kReady;
    case wire::kPong:
      unanswered_ = 0;
      return true;
    case wire::kMessage:
      notify([&frame](CCallbackInterface* callback, Connection* connection) {
        callback->OnReceived(connection, 0, frame.payload.data(), static_cast<int>(frame.payload.size()));
      });
      return state_ == State::kReady;
    default:
      fail();  // a greeting after the greeting
      return false;
  }
}

void Link::write(std::string bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_ += bytes.size();
    outgoing_ += bytes;
  }
  flush();
}

void Link::flush() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared first, so that a queue call made during this flush posts another flush rather than
    // leaving its bytes unsent.
    flushPosted_ = false;
  }
  if (fd_ < 0 || (state_ != State::kGreeting && state_ != State::kReady)) return;
  for (;;) {
    if (written_ == writing_.size()) {
      writing_.clear();
      written_ = 0;
      std::lock_guard<std::mutex> lock(mutex_);
      writing_.swap(outgoing_);
      if (writing_.empty()) break;
    }
    ssize_t n = ::send(fd_, writing_.data() + written_, writing_.size() - written_, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) {
      fail();
      return;
    }
    written_ += static_cast<size_t>(n);
    std::lock_guard<std::mutex> lock(mutex_);
    queued_ -= static_cast<size_t>(n);
  }
  updateInterest();
}

void Link::updateInterest() {
  uint32_t events = EPOLLIN;
  // EPOLLOUT is requested only while part of writing_ is unsent, so the level-triggered wait does
  // not keep waking on a writable, idle socket.
  if (written_ < writing_.size()) events |= EPOLLOUT;
  Reactor::instance().modify(id_, fd_, events);
}

void Link::onTimer(Clock::time_point now) {
  if (state_ == State::kResolving || state_ == State::kConnecting || state_ == State::kGreeting) {
    if (now >= connectDeadline_) fail();
    return;
  }
  if (state_ != State::kReady || now < nextPing_) return;
  // Example: with heartbeatMisses 3, pings go out at each interval while unanswered_ rises to 1,
  // 2, 3; if no pong arrives, the next due time fails the link.
  if (unanswered_ >= settings_.heartbeatMisses) {
    fail();
    return;
  }
  ++unanswered_;
  nextPing_ = now + std::chrono::milliseconds(settings_.heartbeatMs);
  write(frames::ping(++pingSequence_));
}

Clock::time_point Link::nextDeadline() const { return std::min(connectDeadline_, nextPing_); }

// fail differs from finish alone, which is what stop posts, because it also reports OnClose;
// notify still skips that report once stopped_ is set.
void Link::fail() {
  if (state_ == State::kDone) return;
  finish();
  notify([](CCallbackInterface* callback, Connection* connection) { callback->OnClose(connection); });
}

void Link::finish() {
  if (state_ == State::kDone) return;
  state_ = State::kDone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = false;
    outgoing_.clear();
    queued_ = 0;
  }
  writing_.clear();
  written_ = 0;
  connectDeadline_ = nextPing_ = Clock::time_point::max();
  Reactor& reactor = Reactor::instance();
  if (fd_ >= 0) {
    reactor.unwatch(fd_);
    ::close(fd_);
    fd_ = -1;
  }
  // Removing the id drops the reactor's reference. The event or task that is running holds its own
  // reference, so the link lives until the call returns.
  if (id_ != 0) reactor.remove(std::exchange(id_, 0));
}

}  // namespace n4sdk
