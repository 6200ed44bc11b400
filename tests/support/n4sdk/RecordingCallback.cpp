/*
 * Records what a connection reports and checks how it reports. Each report opens a Running guard,
 * which raises an atomic count of reports in progress and notes overlap, a report after Release,
 * or a report on the forbidden thread. The report then updates its counters under mutex_ and wakes
 * changed_, which the wait helpers block on. Faults build up as one text; faults() adds
 * reserved-slot calls and repeated Releases when it is read.
 */
#include "RecordingCallback.h"

RecordingCallback::Running::Running(RecordingCallback& callback) : callback_(callback) {
  // fetch_add returns the count before this report, so 1 or more means another report's guard is
  // still alive, for example OnReceived entered while OnReady's hook runs.
  if (callback_.running_.fetch_add(1) != 0) callback_.fault("overlapping reports");
  std::lock_guard<std::mutex> lock(callback_.mutex_);
  if (callback_.releases_ != 0) callback_.faults_ += "report after Release; ";
  if (std::this_thread::get_id() == callback_.forbidden_) callback_.faults_ += "report on the caller's thread; ";
}

RecordingCallback::Running::~Running() { callback_.running_.fetch_sub(1); }

void RecordingCallback::fault(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_ += what + "; ";
}

int RecordingCallback::QueryInterface(const char*, IKnown**) {
  fault("QueryInterface called");
  return -1;
}

unsigned long RecordingCallback::AddRef() {
  fault("AddRef called");
  return 1;
}

unsigned long RecordingCallback::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A Release while a guard is alive is a fault, but releases_ is still raised so waitReleased
  // sees it.
  if (running_.load() != 0) faults_ += "Release during a report; ";
  ++releases_;
  changed_.notify_all();
  return 0;
}

void RecordingCallback::OnReady(N4Connection* connection) {
  Running running(*this);
  // The hook runs before mutex_ is taken, so it may call readies() or the other locked getters
  // without blocking on the same mutex.
  if (onReady) onReady(connection);
  std::lock_guard<std::mutex> lock(mutex_);
  ++readies_;
  ++reports_;
  changed_.notify_all();
}

void RecordingCallback::OnClose(N4Connection*) {
  Running running(*this);
  std::lock_guard<std::mutex> lock(mutex_);
  ++closes_;
  ++reports_;
  changed_.notify_all();
}

void RecordingCallback::OnReceived(N4Connection* connection, int, const void* data, int length) {
  Running running(*this);
  std::string bytes(static_cast<const char*>(data), static_cast<size_t>(length));
  if (onReceived) onReceived(connection, bytes);
  std::lock_guard<std::mutex> lock(mutex_);
  received_.push_back(std::move(bytes));
  ++reports_;
  changed_.notify_all();
}

int RecordingCallback::readies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return readies_;
}

int RecordingCallback::closes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closes_;
}

int RecordingCallback::releases() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return releases_;
}

int RecordingCallback::reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

std::vector<std::string> RecordingCallback::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

template <class Predicate>
bool RecordingCallback::waitFor(Duration timeout, Predicate done) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // With a predicate, wait_for checks `done` under the lock before sleeping and after each wake. A
  // condition already met returns true at once, and false comes only when the timeout passes with
  // it unmet.
  return changed_.wait_for(lock, timeout, done);
}

bool RecordingCallback::waitReady(Duration timeout) const {
  return waitFor(timeout, [this] { return readies_ > 0; });
}

bool RecordingCallback::waitClosed(Duration timeout) const {
  return waitFor(timeout, [this] { return closes_ > 0; });
}

bool RecordingCallback::waitReceived(size_t count, Duration timeout) const {
  return waitFor(timeout, [&] { return received_.size() >= count; });
}

bool RecordingCallback::waitReleased(Duration timeout) const {
  return waitFor(timeout, [this] { return releases_ > 0; });
}

std::string RecordingCallback::faults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all = faults_;
  if (reserved_.load() != 0) all += "a reserved slot called; ";
  // One Release is expected; two add "Release called 2 times; ".
  if (releases_ > 1) all += "Release called " + std::to_string(releases_) + " times; ";
  return all;
}

void RecordingCallback::forbidThread(std::thread::id id) {
  std::lock_guard<std::mutex> lock(mutex_);
  forbidden_ = id;
}
