#include "HttpDownConn.h"

#include <ace/Log_Msg.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "AppendFile.h"
#include "DataExchangeHelper.h"
#include "GrabkitErrors.h"
#include "GrabkitLog.h"
#include "HttpRecord.h"
#include "HttpRequest.h"
#include "LocalPath.h"
#include "TcpOptions.h"

namespace {

using grabkit::TransferWatch;

// Timer acts: which of the connection's timers expired.
const char kTraceTimer = 0;
const char kWatchTimer = 0;
const char kLateError = 0;
const char kQueuedAnswer = 0;

const ACE_Time_Value kTraceInterval(3);

int64_t steady_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ACE_Time_Value from_ms(int64_t ms) {
  return ACE_Time_Value(static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000));
}

const lx::data_exchange_helper& helper() { return *lx::data_exchange_helper_singleton::instance(); }

}  // namespace

HttpDownConn::HttpDownConn(ACE_Reactor* reactor) : TQ_Peer_Handler_T(reactor) {}

void HttpDownConn::set_job(Job job, ACE_HANDLE socket) {
  job_ = std::move(job);
  ACE_HANDLE held;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    held = socket_;
    socket_ = socket;
    watch_ = TransferWatch(grabkit::transfer_limits());
  }
  if (held != ACE_INVALID_HANDLE && held != socket) peer().close();
  peer().set_handle(socket);
  peer().enable(ACE_NONBLOCK);
  grabkit::send_without_delay(socket);
  receiver().reset();
  current_ = 0;
  file_received_ = 0;
  total_received_ = 0;
  change(Event::kBegin);
}

int HttpDownConn::open(void*) {
  if (const int refused = check_records()) {
    refuse(refused);
    return 0;
  }
  if (!advance()) {
    change(Event::kAllPresent);
    progress(current_, "", job_.files[current_]->size);
    return 0;
  }
  change(Event::kRequest);
  if (make_httpdownload_request() != 0) {
    refuse(GRABKIT_ERR_HTTP_ANSWER);
    return 0;
  }
  register_mask(ACE_Event_Handler::READ_MASK);
  reactor()->schedule_timer(this, &kTraceTimer, kTraceInterval, kTraceInterval);
  ACE_Time_Value tick;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    tick = from_ms(watch_.tick_ms());
  }
  reactor()->schedule_timer(this, &kWatchTimer, tick, tick);
  return 0;
}

void HttpDownConn::detach() {
  if (socket() != ACE_INVALID_HANDLE) {
    reactor()->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
  }
  reactor()->cancel_timer(this);
  forget_queued();
}

int HttpDownConn::pause() {
  if (!change(Event::kPause)) return -1;
  reactor()->suspend_handler(this);
  return 0;
}

// The request owed since the pause is made and queued before the socket is
// watched again: what the server sent meanwhile is judged against it, whole.
int HttpDownConn::resume() {
  const std::optional<Change> resumed = change(Event::kResume);
  if (!resumed) return phase() == Phase::kIdle ? -1 : 0;
  if (resumed->from.phase == Phase::kDeferred && make_httpdownload_request() != 0) {
    refuse(GRABKIT_ERR_HTTP_ANSWER);
  }
  reactor()->resume_handler(this);
  // What was read before the pause (pieces of a long answer, or the next answer
  // that the server sent ahead) may be all the server sends: it is taken from the
  // reactor thread without waiting for the socket.
  if (resumed->to.phase == Phase::kAwaiting) reactor()->schedule_timer(this, &kQueuedAnswer, ACE_Time_Value::zero);
  return 0;
}

int HttpDownConn::stop() {
  if (!change(Event::kStop)) return -1;
  if (socket() != ACE_INVALID_HANDLE) reactor()->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK);
  return 0;
}

int HttpDownConn::handle_input(ACE_HANDLE) {
  ACE_Message_Block* raw = nullptr;
  const int got = receiver().get_mesg(&raw);
  const std::size_t bytes = receiver().take_bytes_read();
  if (got == Receiver::kFramingError) {
    fail(GRABKIT_ERR_HTTP_ANSWER, true);
    return 0;
  }
  if (got <= 0) {
    fail(GRABKIT_ERR_CONN_RESET, true);
    return 0;
  }
  if (bytes > 0) {
    grabkit::acknowledge_at_once(peer().get_handle());
    const int64_t now = steady_now_ms();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    watch_.received(static_cast<int64_t>(bytes), now);
  }
  // One read may bring a long answer's head and pieces of its body, or the end of
  // one answer and the start of the next: each in turn while a request is
  // outstanding and not paused (the rest waits, framed, for resume).
  while (raw != nullptr) {
    take_answer(raw);
    if (phase() != Phase::kAwaiting || !receiver().take_framed(&raw)) break;
  }
  return 0;
}

// One framed message: a whole answer, a long answer's head, or a piece of its
// body. Bytes read beyond it wait for the next request, to be judged as its
// answer: a server may send that ahead.
void HttpDownConn::take_answer(ACE_Message_Block* raw) {
  HttpRecord record(raw);
  const bool piece = body_due_ > 0;
  if (piece) record.take_as_body_piece();
  if (!change(Event::kAnswer) || (!piece && record.convert_stream_to_httprecord(expected_) != 0)) {
    fail(GRABKIT_ERR_HTTP_ANSWER, true);
    return;
  }
  if (record.body_follows()) {
    body_due_ = record.content_length();
    await_more_body();
    return;
  }
  if (piece) body_due_ -= static_cast<int64_t>(record.body_size());

  const std::string dir = directory_of(current_);
  if (grabkit::create_directory(dir) != 0) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpDownConn::handle_input> create_directory %sfailed\n", dir.c_str()));
    fail(GRABKIT_ERR_FILE_OPEN, false);
    return;
  }
  const std::string tmp_path = file_path(current_) + ".rar.tmp";
  const grabkit::AppendResult appended = grabkit::append_to_file(tmp_path, record.body(), record.body_size());
  if (appended == grabkit::AppendResult::kOpenFailed) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "fopen %s error, %m\n", tmp_path.c_str()));
    fail(GRABKIT_ERR_FILE_OPEN, false);
    return;
  }
  if (appended == grabkit::AppendResult::kWriteFailed) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpDownConn::handle_input> fwrite error! :%m\n"));
    fail(GRABKIT_ERR_DISK_FULL, false);
    return;
  }
  const int received = static_cast<int>(record.body_size());
  file_received_ += received;
  total_received_ += received;

  if (file_received_ == job_.files[current_]->size) {
    complete_file(dir);
    return;
  }
  report_progress(current_, dir, file_received_);
  if (body_due_ > 0) {
    await_more_body();
  } else {
    request_next();
  }
}

int HttpDownConn::handle_timeout(const ACE_Time_Value&, const void* act) {
  if (act == &kTraceTimer) {
    std::fputs("I am working...\n", stdout);
    std::fflush(stdout);
  } else if (act == &kQueuedAnswer) {
    if (phase() == Phase::kAwaiting) handle_input(socket());  // not paused again meanwhile
  } else if (act == &kLateError) {
    if (const std::optional<Change> reported = change(Event::kReport)) end(reported->to.code, false);
  } else if (act == &kWatchTimer) {
    if (change(Event::kTimedOut)) end(GRABKIT_ERR_CONN_RESET, true);
  }
  return 0;
}

std::optional<HttpDownConn::Change> HttpDownConn::change(Event event, int code) {
  const int64_t now = steady_now_ms();
  Change change;
  TransferWatch::Verdict verdict = TransferWatch::Verdict::kFine;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (event == Event::kTimedOut) {
      if (exchange_.phase != Phase::kAwaiting) return std::nullopt;
      verdict = watch_.verdict(now);
      if (verdict == TransferWatch::Verdict::kFine) return std::nullopt;
    }
    change.from = exchange_;
    if (!grabkit::apply(&exchange_, event, code)) return std::nullopt;
    change.to = exchange_;
    if (change.to.phase == Phase::kAwaiting) watch_.restart(now);
  }
  log_change(change, event, verdict);
  return change;
}

// The lines of the changes that end a download; none for the steps of every
// response, which small files would pay for.
void HttpDownConn::log_change(const Change& change, Event event, TransferWatch::Verdict verdict) const {
  if (change.to.phase == Phase::kDone) {
    if (event == Event::kAllPresent) {
      ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "<HttpDownConn::open()>all files already downloaded\n"));
    } else {
      ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "all files already be downloaded\n"));
    }
  } else if (change.to.phase == Phase::kReset) {
    const grabkit::TransferLimits& limits = watch_.limits();
    if (verdict == TransferWatch::Verdict::kIdle) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpDownConn::handle_timeout> no answer in %d ms\n",
                 static_cast<int>(limits.idle_ms)));
    } else if (verdict == TransferWatch::Verdict::kTooSlow) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpDownConn::handle_timeout> under %d bytes/s for %d ms\n",
                 static_cast<int>(limits.low_speed_bytes_per_second), static_cast<int>(limits.low_speed_ms)));
    } else {
      ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "Connect reset by peer\n"));
    }
  }
}

HttpDownConn::Phase HttpDownConn::phase() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return exchange_.phase;
}

bool HttpDownConn::handling() const {
  const Phase now = phase();
  return now == Phase::kHandling || now == Phase::kPausedHandling;
}

ACE_HANDLE HttpDownConn::socket() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return socket_;
}

// Reactor thread: the handle is given up under the lock before it is closed, so
// that detach() and stop() on the caller's thread see it open or gone.
void HttpDownConn::close_socket() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    socket_ = ACE_INVALID_HANDLE;
  }
  peer().close();
}

std::string HttpDownConn::directory_of(int index) const {
  return grabkit::local_directory(job_.root, job_.files[index]->local_path);
}

// 0 when every record can be fetched; otherwise the error that refuses the
// download before anything is touched: a name or path that leaves the root
// (-1005), or a size of 0, which no pack has (an empty gzip stream is 20 bytes),
// so unpacking it would fail after the download looked complete (-1006).
int HttpDownConn::check_records() const {
  for (int i = 0; i < job_.count; ++i) {
    const file_info& f = *job_.files[i];
    if (!grabkit::is_safe_file_name(f.name) || !grabkit::is_safe_local_path(f.local_path)) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpDownConn::open> unsafe local path \"%s\" name \"%s\"\n",
                 f.local_path, f.name));
      return GRABKIT_ERR_FILE_OPEN;
    }
    if (f.size == 0) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpDownConn::open> %s has size 0: not a pack\n", f.name));
      return GRABKIT_ERR_DECOMPRESS;
    }
  }
  return 0;
}

// Present: the file exists, it is not the file list (always fetched again), and
// its CRC matches. Otherwise its leftovers go and it is fetched from byte 0.
bool HttpDownConn::is_present(int index) {
  const file_info& f = *job_.files[index];
  const std::string path = file_path(index);
  const bool exists = ::access(path.c_str(), F_OK) == 0;
  if (exists && std::strstr(f.name, "Updater.xml") == nullptr && crc_matches(path, f.crc32)) {
    total_received_ += f.size;
    return true;
  }
  if (exists) ::unlink(path.c_str());
  for (const char* suffix : {".rar", ".rar.tmp"}) ::unlink((path + suffix).c_str());
  file_received_ = 0;
  return false;
}

// Moves current_ to the next file that must be downloaded; false when none is left
// (current_ is then the last index).
bool HttpDownConn::advance() {
  if (current_ >= job_.count) {
    current_ = job_.count - 1;
    return false;
  }
  for (;;) {
    if (!is_present(current_)) return true;
    if (current_ == job_.count - 1) return false;
    ++current_;
  }
}

// The request for the current file's next chunk, posted; the exchange is already
// awaiting its answer.
int HttpDownConn::make_httpdownload_request() {
  const file_info& f = *job_.files[current_];
  const grabkit::ChunkRange range = grabkit::next_chunk_range(f.size, file_received_);
  std::string text;
  if (!grabkit::format_download_request(f.server_path, f.server_name, job_.ip, job_.port, range, &text)) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "make_httpdownload_request: request for %s too long\n", f.server_name));
    return -1;
  }
  grabkit::BlockPtr block(grabkit::make_block(text.size()));
  if (!block) return -1;
  block->copy(text.data(), text.size());
  ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "make_httpdownload_request:\n %s\n", text.c_str()));
  expected_ = grabkit::ExpectedResponse{range.has_range, range.first, range.last, f.size};
  body_due_ = 0;
  return post(block.get());
}

// A long answer's head is taken, or a piece of its body written and reported
// (which may have paused or stopped the download): the rest of the body is
// awaited, paused or not.
void HttpDownConn::await_more_body() { change(Event::kMoreBody); }

// After a progress call, which may have paused or stopped the download: a pause
// defers the request until resume.
void HttpDownConn::request_next() {
  const std::optional<Change> next = change(Event::kNextRequest);
  if (!next || next->to.phase != Phase::kAwaiting) return;
  if (make_httpdownload_request() != 0) fail(GRABKIT_ERR_HTTP_ANSWER, true);
}

int HttpDownConn::decompress_file_i(const std::string& rar_path) {
  if (rar_path.size() <= 4) return -1;
  const std::string target = rar_path.substr(0, rar_path.size() - 4);
  ::unlink(target.c_str());
  const int result = helper().decompress(rar_path.c_str(), target.c_str());
  if (result != 0) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "decompress_file_i error!  ret: %d,filepath:%s; destFilePath: %s\n",
               result, rar_path.c_str(), target.c_str()));
    return -1;
  }
  return 0;
}

bool HttpDownConn::crc_matches(const std::string& path, unsigned int expected) const {
  unsigned int crc = 0;
  return helper().crc(path.c_str(), &crc) == 0 && crc == expected;
}

void HttpDownConn::complete_file(const std::string& dir) {
  file_received_ = 0;
  const file_info& f = *job_.files[current_];
  const std::string path = file_path(current_);
  // A failed rename shows up as a failed unpack.
  std::rename((path + ".rar.tmp").c_str(), (path + ".rar").c_str());
  if (decompress_file_i(path + ".rar") != 0) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "%s decompress_file_i error\n", f.name));
    fail(GRABKIT_ERR_DECOMPRESS, false);
    return;
  }
  if (!crc_matches(path, f.crc32)) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "%s crc check error\n", f.name));
    fail(GRABKIT_ERR_CRC, false);
    return;
  }
  ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "%s crc check completed\n", f.name));
  ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "%s  decompress_file completed\n", f.name));

  // Stopped meanwhile: the next files' leftovers stay where they are.
  if (!handling()) return;
  ++current_;
  if (!advance()) {
    // Nothing more is asked for: bytes beyond the last answer are no answer.
    if (receiver().has_pending()) {
      fail(GRABKIT_ERR_HTTP_ANSWER, true);
      return;
    }
    if (!change(Event::kFinished)) return;
    remove_mask(ACE_Event_Handler::WRITE_MASK);
    remove_mask(ACE_Event_Handler::READ_MASK);
    progress(current_, dir, 0);
    return;
  }
  report_progress(current_, dir, 0);
  request_next();
}

void HttpDownConn::progress(int index, const std::string& dir, int file_received) {
  if (job_.progress == nullptr) return;
  const file_info& f = *job_.files[index];
  job_.progress(f.name, dir.c_str(), index, job_.count, file_received, f.size, total_received_,
                job_.total_size, job_.user);
}

// A step of a download that is still under way; nothing once it was stopped.
void HttpDownConn::report_progress(int index, const std::string& dir, int file_received) {
  if (handling()) progress(index, dir, file_received);
}

// Ends the download on the reactor thread, unless it has ended already.
void HttpDownConn::fail(int code, bool close_socket) {
  if (change(code == GRABKIT_ERR_CONN_RESET ? Event::kPeerGone : Event::kFail, code)) end(code, close_socket);
}

// A failure found on the caller's thread is reported from the reactor thread.
void HttpDownConn::refuse(int code) {
  change(Event::kRefuse, code);
  reactor()->schedule_timer(this, &kLateError, ACE_Time_Value::zero);
}

// Nothing is watched any more, then the error callback: a callback that starts
// this object again keeps what it started (its socket and its watching).
void HttpDownConn::end(int code, bool close_socket) {
  remove_mask(ACE_Event_Handler::WRITE_MASK);
  remove_mask(ACE_Event_Handler::READ_MASK);
  if (close_socket) this->close_socket();
  const file_download_error_fn error = job_.error;
  void* const user = job_.user;
  if (error != nullptr) error(nullptr, code, grabkit::error_text(code), user);
}
