/*
 * A loopback push server for tests. One thread polls a wake pipe, the listener and each link, and
 * turns incoming frames into answers: welcome for hello, pong for ping, and recorded, scripted
 * replies for messages. Other threads reach the loop only through post, which queues a task under
 * mutex_ and writes a pipe byte. They read counters and recorded requests under the same mutex and
 * wait on changed_. links_, timers_ and listener_ belong to the loop thread. Timers deliver
 * delayed answers and subscribe notices.
 */
#include "TestPushServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "Convert.h"
#include "FrameReader.h"
#include "Frames.h"
#include "MessageCodec.h"
#include "TableCodec.h"
#include "Wire.h"

namespace n4sdk::testserver {
namespace {

// Any cell becomes text, so requests are recorded and logged uniformly.
std::string cellText(const TableReader::Cell& cell) {
  if (cell.type == 'I') return std::to_string(cell.number);
  if (cell.type == 'D') return convert::doubleToText(cell.real);
  return std::string(cell.text);
}

// The request's fields and rows, every value as text.
void readBody(std::string_view body, RecordedRequest* request) {
  TableReader table;
  // A body that fails to parse, an empty one included, leaves bodyValid false and no fields or
  // rows.
  if (!table.parse(body)) return;
  request->bodyValid = true;
  for (const TableField& field : table.fields()) request->fields.push_back(field.name);
  for (size_t row = 0; row < table.rowCount(); ++row) {
    std::vector<std::string> values;
    for (size_t field = 0; field < table.fields().size(); ++field) {
      TableReader::Cell cell;
      // The result is unchecked because parse validated every cell.
      table.cell(row, field, &cell);
      values.push_back(cellText(cell));
    }
    request->rows.push_back(std::move(values));
  }
}

// Builds a message frame: tag 5 carries the function id and tag 8 the body as raw bytes. Tags 19
// and 20, the error number and text, keep their default values. Callers here use kind 1 for
// answers and 3 for pushes.
std::string answerFrame(int kind, int functionId, std::string body) {
  WireMessage message;
  message.kind = kind;
  WireItem id;
  id.tag = 5;
  id.type = wire::kItemInt;
  id.number = functionId;
  WireItem content;
  content.tag = 8;
  content.type = wire::kItemRaw;
  content.bytes = std::move(body);
  WireItem errorNo;
  errorNo.tag = 19;
  errorNo.type = wire::kItemInt;
  WireItem errorInfo;
  errorInfo.tag = 20;
  errorInfo.type = wire::kItemText;
  message.items = {id, content, errorNo, errorInfo};
  return frames::message(encodeMessage(message));
}

std::string describe(const RecordedRequest& request) {
  std::ostringstream line;
  line << "link " << request.link << " request " << request.functionId << " (kind " << request.kind << ")";
  for (const auto& row : request.rows) {
    line << " {";
    // Pairs are written only up to the shorter of the row and the field list.
    for (size_t i = 0; i < row.size() && i < request.fields.size(); ++i) {
      line << (i ? " " : "") << request.fields[i] << "=" << row[i];
    }
    line << "}";
  }
  if (!request.bodyValid) line << " (no table body)";
  return line.str();
}

void closeSocket(int fd, bool reset) {
  if (reset) {
    // Linger on with zero time makes close send a reset instead of an orderly shutdown.
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  close(fd);
}

}  // namespace

// out holds bytes not yet sent. greeted is set by the first valid hello. A silent link is never
// polled.
struct TestPushServer::Link {
  uint64_t id = 0;
  int fd = -1;
  FrameReader reader;
  std::string out;
  bool greeted = false;
  bool silent = false;
};

std::string RecordedRequest::value(const std::string& field, size_t row) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    // The first field with this name is used. A missing field, row or value gives "".
    if (fields[i] == field && row < rows.size() && i < rows[row].size()) return rows[row][i];
  }
  return "";
}

TestPushServer::TestPushServer() = default;

TestPushServer::~TestPushServer() { stop(); }

bool TestPushServer::start(uint16_t port) {
  // start fails while the loop thread is already running.
  if (thread_.joinable()) return false;
  // The pipe is non-blocking so the loop can drain it and writers never block on a full pipe.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int one = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Loopback only. Port 0 lets the system choose a port, which getsockname reads back below.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // stop closes whatever was opened so far; with no thread started there is nothing to join.
    stop();
    return false;
  }
  port_ = ntohs(address.sin_port);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // running_ is set before the thread starts, so tasks posted from here on are queued rather
    // than dropped.
    running_ = true;
    stopping_ = false;
    tasks_.clear();
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void TestPushServer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  // The pipe byte wakes poll so the loop reaches its stopping_ check and returns.
  if (wake_[1] >= 0) {
    ssize_t ignored = write(wake_[1], "x", 1);
    (void)ignored;
  }
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  // Links are closed only after the join, so the loop no longer touches them.
  for (auto& [id, link] : links_) close(link->fd);
  links_.clear();
  timers_.clear();
  for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // open_ is reset and waiters are woken, so waitForOpenLinks(0) succeeds after a stop.
  open_ = 0;
  changed_.notify_all();
}

std::string TestPushServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

void TestPushServer::setOnlineCount(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  online_ = count;
}

void TestPushServer::sendStatus(int count) {
  setOnlineCount(count);
  // The count is stored first so later welcomes carry it. Links already greeted get a status frame
  // from the loop thread.
  post([this, count] {
    for (uint64_t id : greetedIds()) sendTo(id, frames::status(count));
  });
}

void TestPushServer::setMaxConnection(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  maxConnection_ = count;
}

void TestPushServer::setAcceptMode(AcceptMode mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  acceptMode_ = mode;
}

void TestPushServer::setStalled(bool stalled) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stalled_ = stalled;
  }
  post([] {});  // wake the loop so it polls with the new interest
}

void TestPushServer::closeListener() {
  // Waited for: a connect made after the return must find nothing listening.
  auto closed = std::make_shared<bool>(false);
  post([this, closed] {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    std::lock_guard<std::mutex> lock(mutex_);
    *closed = true;
    changed_.notify_all();
  });
  // The wait ends once the task has run or the server is not running. If the post was dropped, the
  // predicate is already true. The shared flag outlives a wait that times out.
  waitFor(std::chrono::minutes(1), [&] { return *closed || !running_ || stopping_; });
}

void TestPushServer::dropLinks(bool reset) {
  post([this, reset] {
    std::vector<uint64_t> ids;
    // Ids are copied first because closeLink erases entries from links_.
    for (auto& [id, link] : links_) ids.push_back(id);
    for (uint64_t id : ids) closeLink(id, reset);
  });
}

// A copy, since sending may close (and so remove) a link.
std::vector<uint64_t> TestPushServer::greetedIds() const {
  std::vector<uint64_t> ids;
  for (const auto& [id, link] : links_) {
    if (link->greeted) ids.push_back(id);
  }
  return ids;
}

void TestPushServer::script(int functionId, FunctionScript script) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_[functionId] = script;
}

void TestPushServer::setSoftwareList(PushTable rows) {
  std::lock_guard<std::mutex> lock(mutex_);
  softwareList_ = std::move(rows);
}

void TestPushServer::push(const PushTable& rows) {
  // The frame is encoded once, on the caller's thread, and the same bytes go to each greeted link.
  post([this, frame = answerFrame(3, kPushNotice, rows.encode())] {
    for (uint64_t id : greetedIds()) sendTo(id, frame);
  });
}

void TestPushServer::setSubscribeNotices(std::vector<std::pair<int, PushTable>> notices) {
  std::lock_guard<std::mutex> lock(mutex_);
  subscribeNotices_ = std::move(notices);
}

void TestPushServer::setLog(std::function<void(const std::string&)> log) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_ = std::move(log);
}

std::vector<RecordedRequest> TestPushServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> TestPushServer::requests(int functionId) const {
  std::vector<RecordedRequest> matching;
  // requests() returns a copy, so its elements can be moved out while filtering without the lock.
  for (RecordedRequest& request : requests()) {
    if (request.functionId == functionId) matching.push_back(std::move(request));
  }
  return matching;
}

template <class Predicate>
bool TestPushServer::waitFor(std::chrono::milliseconds timeout, Predicate done) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate runs with mutex_ held, so callers' lambdas read guarded counters directly. It
  // returns false on timeout.
  return changed_.wait_for(lock, timeout, done);
}

bool TestPushServer::waitForRequests(int functionId, size_t count, std::chrono::milliseconds timeout) const {
  return waitFor(timeout, [&] {
    size_t seen = 0;
    for (const RecordedRequest& request : requests_) seen += request.functionId == functionId;
    return seen >= count;
  });
}

size_t TestPushServer::greetedLinks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return greeted_;
}

size_t TestPushServer::openLinks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

bool TestPushServer::waitForGreeted(size_t count, std::chrono::milliseconds timeout) const {
  return waitFor(timeout, [&] { return greeted_ >= count; });
}

bool TestPushServer::waitForPongs(size_t count, std::chrono::milliseconds timeout) const {
  return waitFor(timeout, [&] { return pongs_ >= count; });
}

bool TestPushServer::waitForOpenLinks(size_t count, std::chrono::milliseconds timeout) const {
  // This is exact equality, unlike the at-least tests of the other waits.
  return waitFor(timeout, [&] { return open_ == count; });
}

void TestPushServer::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tasks are dropped silently before start, after stop, or while stopping. If the pipe is full,
    // the byte is lost but a wake is already pending.
    if (!running_ || stopping_) return;
    tasks_.push_back(std::move(task));
  }
  ssize_t ignored = write(wake_[1], "x", 1);
  (void)ignored;
}

void TestPushServer::log(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sink = log_;
  }
  // The sink is called outside the lock, so it may call back into the server.
  if (sink) sink(line);
}

void TestPushServer::run() {
  for (;;) {
    bool stalled;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stalled = stalled_;
    }
    // fds[0] is the wake pipe and fds[1] the listener. fds[i + 2] pairs with ids[i]. poll ignores
    // a listener of -1.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    std::vector<uint64_t> ids;
    for (auto& [id, link] : links_) {
      // Stalled or silent links are not polled, so their incoming bytes wait in kernel buffers.
      if (stalled || link->silent) continue;  // left alone: nothing read, nothing written
      short events = POLLIN;
      if (!link->out.empty()) events |= POLLOUT;
      fds.push_back({link->fd, events, 0});
      ids.push_back(id);
    }
    int timeout = -1;
    if (!timers_.empty()) {
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(timers_.begin()->first -
                                                                        std::chrono::steady_clock::now());
      // The extra millisecond covers truncation, so poll does not wake just before the deadline
      // and spin. For example, 2.4 ms left becomes 2, then 3. Overdue timers give 0.
      timeout = static_cast<int>(std::max<long long>(0, wait.count() + 1));
    }
    // EINTR makes one more pass; any other poll error ends the thread.
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;

    char drain[64];
    while (read(wake_[0], drain, sizeof drain) > 0) {
    }
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // stopping_ is checked after every wake, before any task or I/O runs.
      if (stopping_) return;
      tasks.swap(tasks_);
    }
    // Tasks run before I/O and may close links or the listener, which is why the checks below look
    // again.
    for (auto& task : tasks) task();
    // Comparing the fd skips an accept when a task has just closed the listener.
    if (listener_ >= 0 && fds[1].fd == listener_ && (fds[1].revents & POLLIN)) acceptOne();
    for (size_t i = 0; i < ids.size(); ++i) {
      short revents = fds[i + 2].revents;
      auto it = links_.find(ids[i]);
      // This skips any link that a task or an earlier read in this pass has closed.
      if (it == links_.end() || it->second->fd != fds[i + 2].fd) continue;
      if (revents & (POLLIN | POLLHUP | POLLERR)) readFrom(*it->second);
      // The link is found again because readFrom may have closed and freed it.
      it = links_.find(ids[i]);
      if (it != links_.end() && (revents & POLLOUT)) writeTo(*it->second);
    }
    auto now = std::chrono::steady_clock::now();
    // Timers fire in deadline order. A timer that an earlier one adds with a deadline already past
    // also runs in this pass.
    while (!timers_.empty() && timers_.begin()->first <= now) {
      auto task = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      task();
    }
  }
}

void TestPushServer::acceptOne() {
  for (;;) {
    // Accepting continues until the non-blocking listener has nothing left. The accept mode is
    // read anew for each connection.
    int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    AcceptMode mode;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      mode = acceptMode_;
    }
    // An id is used up even by a reset connection, so log ids count every accepted socket.
    uint64_t id = nextLink_++;
    if (mode == AcceptMode::kReset) {
      closeSocket(fd, true);
      log("link " + std::to_string(id) + " reset at accept");
      continue;
    }
    auto link = std::make_unique<Link>();
    link->id = id;
    link->fd = fd;
    // A silent link counts as open but is never read or written.
    link->silent = mode == AcceptMode::kSilent;
    links_.emplace(id, std::move(link));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++open_;
      changed_.notify_all();
    }
    log("link " + std::to_string(id) + (mode == AcceptMode::kSilent ? " accepted (silent)" : " accepted"));
  }
}

void TestPushServer::readFrom(Link& link) {
  // id is copied because closeLink destroys `link`.
  const uint64_t id = link.id;
  char buffer[65536];
  for (;;) {
    // Reading continues until EAGAIN. End of stream (0) or any other error closes the link.
    ssize_t n = recv(link.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      closeLink(id, false);
      return;
    }
    link.reader.feed(std::string_view(buffer, static_cast<size_t>(n)));
    Frame frame;
    FrameReader::Result result;
    while ((result = link.reader.next(&frame)) == FrameReader::Result::kFrame) {
      uint32_t sequence = 0;
      // Only the first hello is accepted. A repeated hello, or a ping or message before greeting,
      // falls through to the malformed case and closes the link. Pongs are ignored at any time.
      if (frame.type == wire::kHello && !link.greeted && frames::readHello(frame.payload)) {
        int online;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          online = online_;
          ++greeted_;
          changed_.notify_all();
        }
        link.greeted = true;
        log("link " + std::to_string(id) + " greeted, online count " + std::to_string(online));
        // The welcome carries online_ as it stands at greeting time.
        sendTo(id, frames::welcome(online));
      } else if (frame.type == wire::kPing && link.greeted && frames::readSequence(frame.payload, &sequence)) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++pongs_;
          changed_.notify_all();
        }
        sendTo(id, frames::pong(sequence));
      } else if (frame.type == wire::kMessage && link.greeted) {
        handleMessage(link, frame.payload);
      } else if (frame.type != wire::kPong) {
        result = FrameReader::Result::kMalformed;
        break;
      }
      // Stop if answering closed the link, for example on a send error.
      if (links_.find(id) == links_.end()) return;
    }
    if (result == FrameReader::Result::kMalformed) {
      log("link " + std::to_string(id) + " sent a malformed frame");
      closeLink(id, false);
      return;
    }
  }
}

void TestPushServer::handleMessage(Link& link, std::string_view payload) {
  const uint64_t id = link.id;  // `link` may close while answering
  WireMessage message;
  // A bad message is logged but not recorded, and the link stays open.
  if (!decodeMessage(payload, &message)) {
    log("link " + std::to_string(id) + " sent a bad message");
    return;
  }
  RecordedRequest request;
  request.link = id;
  request.kind = message.kind;
  std::string_view body;
  for (const WireItem& item : message.items) {
    // The function id may be an int or text. If a tag repeats, its last item wins.
    if (item.tag == 5) request.functionId = item.type == wire::kItemInt ? item.number : convert::textToInt(item.bytes);
    if (item.tag == 8) body = item.bytes;
  }
  // With no tag 8, the body is empty and bodyValid stays false.
  readBody(body, &request);
  log(describe(request));

  FunctionScript script;
  std::string answerBody;
  std::vector<std::pair<int, PushTable>> notices;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The request is recorded before any answer, so waiters see it even when no reply goes out.
    requests_.push_back(request);
    changed_.notify_all();
    auto it = scripts_.find(request.functionId);
    bool known = true;
    // These are the built-in bodies. The load query gets one max_connection row, the software info
    // gets the software list, and a subscribe also takes the notices, then answers like a
    // heartbeat.
    switch (request.functionId) {
      case kLoadQuery:
        answerBody = PushTable().field("max_connection", 'I').row({maxConnection_}).encode();
        break;
      case kSoftwareInfo:
        answerBody = softwareList_.encode();
        break;
      case kSubscribe:
        notices = subscribeNotices_;
        [[fallthrough]];
      case kHeartbeat:
        answerBody = PushTable().field("error_no", 'I').field("error_info").row({0, ""}).encode();
        break;
      default:
        known = false;
    }
    // A script sets the reply and delay but never the body. An unknown id with no script gets no
    // reply; a known id without one keeps a default-constructed FunctionScript.
    if (it != scripts_.end()) {
      script = it->second;
    } else if (!known) {
      script.reply = Reply::kNone;
    }
  }
  answer(id, request.functionId, script, std::move(answerBody));
  auto now = std::chrono::steady_clock::now();
  for (const auto& [delayMs, rows] : notices) {
    // Each subscribe schedules its own notices, timed from now. sendTo drops one whose link has
    // since closed.
    timers_.emplace(now + std::chrono::milliseconds(delayMs),
                    [this, id, frame = answerFrame(3, kPushNotice, rows.encode())] { sendTo(id, frame); });
  }
}

void TestPushServer::answer(uint64_t link, int functionId, const FunctionScript& script, std::string body) {
  std::string bytes;
  switch (script.reply) {
    case Reply::kNone:
      return;
    case Reply::kNormal:
      bytes = answerFrame(1, functionId, std::move(body));
      break;
    case Reply::kEmptyBody:
      bytes = answerFrame(1, functionId, "");
      break;
    case Reply::kBadMessage:
      // These replies send deliberately malformed bytes: a message frame whose payload is not an
      // encoded message, or a frame of an unknown type.
      bytes = frames::frame(wire::kMessage, "\x7fnot a message");
      break;
    case Reply::kBadFrame:
      bytes = frames::frame(0x7e, "not a frame");
      break;
  }
  // Zero or a negative delay sends at once. Otherwise a timer holds its own copy of the bytes.
  if (script.delayMs <= 0) {
    sendTo(link, bytes);
    return;
  }
  timers_.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(script.delayMs),
                  [this, link, bytes] { sendTo(link, bytes); });
}

void TestPushServer::sendTo(uint64_t id, const std::string& bytes) {
  auto it = links_.find(id);
  if (it == links_.end()) return;
  // New bytes go after any unsent ones, so order is kept per link.
  it->second->out += bytes;
  writeTo(*it->second);
}

void TestPushServer::writeTo(Link& link) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // While stalled, bytes pile up in out. They are sent once unstalled, when poll reports the
    // link writable.
    if (stalled_) return;
  }
  while (!link.out.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
    ssize_t n = send(link.fd, link.out.data(), link.out.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) {
      closeLink(link.id, false);
      return;
    }
    // A partial send keeps the rest for the next POLLOUT.
    link.out.erase(0, static_cast<size_t>(n));
  }
}

void TestPushServer::closeLink(uint64_t id, bool reset) {
  auto it = links_.find(id);
  if (it == links_.end()) return;
  closeSocket(it->second->fd, reset);
  // Erasing destroys the Link, so callers look the link up again by id after any call that may
  // close it.
  links_.erase(it);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
    changed_.notify_all();
  }
  log("link " + std::to_string(id) + (reset ? " reset" : " closed"));
}

}  // namespace n4sdk::testserver
