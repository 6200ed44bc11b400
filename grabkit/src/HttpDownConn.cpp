#include "HttpDownConn.h"

#include <ace/Log_Msg.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "DataExchangeHelper.h"
#include "GrabkitErrors.h"
#include "GrabkitLog.h"
#include "HttpRecord.h"
#include "HttpRequest.h"
#include "IdleTimeout.h"
#include "LocalPath.h"

namespace {

// Timer acts: which of the connection's timers expired.
const char kTraceTimer = 0;
const char kIdleTimer = 0;
const char kLateError = 0;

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
  if (peer().get_handle() != ACE_INVALID_HANDLE && peer().get_handle() != socket) peer().close();
  peer().set_handle(socket);
  peer().enable(ACE_NONBLOCK);
  receiver().reset();
  current_ = 0;
  file_received_ = 0;
  total_received_ = 0;
  state_ = kRunning;
  awaiting_ = false;
  ended_ = false;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    deferred_request_ = false;
  }
  started_ = true;
}

int HttpDownConn::open(void*) {
  idle_timeout_ms_ = grabkit::idle_timeout_ms();
  if (!paths_are_safe()) {
    fail_later(GRABKIT_ERR_FILE_OPEN);
    return 0;
  }
  if (!advance()) {
    state_ = kDone;
    ended_ = true;
    const file_info& last = *job_.files[current_];
    if (job_.progress != nullptr) {
      job_.progress(last.name, "", current_, job_.count, last.size, last.size, total_received_,
                    job_.total_size, job_.user);
    }
    ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "<HttpDownConn::open()>all files already downloaded\n"));
    return 0;
  }
  state_ = kRunning;
  if (make_httpdownload_request() != 0) {
    fail_later(GRABKIT_ERR_HTTP_ANSWER);
    return 0;
  }
  register_mask(ACE_Event_Handler::READ_MASK);
  reactor()->schedule_timer(this, &kTraceTimer, kTraceInterval, kTraceInterval);
  const int64_t tick = std::min<int64_t>(std::max<int64_t>(idle_timeout_ms_ / 4, 10), 1000);
  reactor()->schedule_timer(this, &kIdleTimer, from_ms(tick), from_ms(tick));
  return 0;
}

void HttpDownConn::detach() {
  if (peer().get_handle() != ACE_INVALID_HANDLE) {
    reactor()->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
  }
  reactor()->cancel_timer(this);
  forget_queued();
}

int HttpDownConn::pause() {
  if (!started_) return -1;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (state_ != kRunning || ended_) return -1;
    state_ = kPaused;
  }
  reactor()->suspend_handler(this);
  return 0;
}

int HttpDownConn::resume() {
  if (!started_) return -1;
  bool request_now = false;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (state_ != kPaused) return 0;
    state_ = kRunning;
    request_now = deferred_request_;
    deferred_request_ = false;
  }
  note_activity();
  reactor()->resume_handler(this);
  if (request_now && make_httpdownload_request() != 0) fail_later(GRABKIT_ERR_HTTP_ANSWER);
  return 0;
}

int HttpDownConn::stop() {
  if (!started_) return -1;
  state_ = kStopped;
  awaiting_ = false;
  ended_ = true;
  if (peer().get_handle() != ACE_INVALID_HANDLE) {
    reactor()->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK);
  }
  return 0;
}

int HttpDownConn::handle_input(ACE_HANDLE) {
  ACE_Message_Block* raw = nullptr;
  const int got = receiver().get_mesg(&raw);
  if (got == Receiver::kFramingError) {
    fail(GRABKIT_ERR_HTTP_ANSWER, true);
    return 0;
  }
  if (got <= 0) {
    ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "Connect reset by peer\n"));
    fail(GRABKIT_ERR_CONN_RESET, true);
    return 0;
  }
  note_activity();
  if (raw == nullptr) return 0;

  HttpRecord record(raw);
  // One request is outstanding: anything beyond its one answer was not asked for.
  if (!awaiting_ || receiver().has_pending() || record.convert_stream_to_httprecord(expected_) != 0) {
    fail(GRABKIT_ERR_HTTP_ANSWER, true);
    return 0;
  }
  awaiting_ = false;

  const std::string dir = directory_of(current_);
  if (grabkit::create_directory(dir) != 0) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpDownConn::handle_input> create_directory %sfailed\n", dir.c_str()));
    fail(GRABKIT_ERR_FILE_OPEN, false);
    return 0;
  }
  const std::string tmp_path = file_path(current_) + ".rar.tmp";
  std::FILE* file = std::fopen(tmp_path.c_str(), "ab");
  if (file == nullptr) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "fopen %s error, %m\n", tmp_path.c_str()));
    fail(GRABKIT_ERR_FILE_OPEN, false);
    return 0;
  }
  const std::size_t length = static_cast<std::size_t>(record.content_length());
  const std::size_t written = length > 0 ? std::fwrite(record.body(), 1, length, file) : 0;
  const bool closed = std::fclose(file) == 0;
  if (written != length || !closed) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpDownConn::handle_input> fwrite error! :%m\n"));
    fail(GRABKIT_ERR_DISK_FULL, false);
    return 0;
  }
  file_received_ += record.content_length();
  total_received_ += record.content_length();

  if (file_received_ == job_.files[current_]->size) {
    complete_file(dir);
  } else {
    progress(current_, dir, file_received_);
    request_next();
  }
  return 0;
}

int HttpDownConn::handle_timeout(const ACE_Time_Value&, const void* act) {
  if (act == &kTraceTimer) {
    std::fputs("I am working...\n", stdout);
    std::fflush(stdout);
  } else if (act == &kLateError) {
    fail(pending_error_, false);
  } else if (act == &kIdleTimer) {
    if (state_ == kRunning && awaiting_ && !ended_ &&
        steady_now_ms() - last_activity_ms_.load() >= idle_timeout_ms_) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpDownConn::handle_timeout> no answer in %d ms\n",
                 static_cast<int>(idle_timeout_ms_)));
      fail(GRABKIT_ERR_CONN_RESET, true);
    }
  }
  return 0;
}

std::string HttpDownConn::directory_of(int index) const {
  return grabkit::local_directory(job_.root, job_.files[index]->local_path);
}

bool HttpDownConn::paths_are_safe() const {
  for (int i = 0; i < job_.count; ++i) {
    const file_info& f = *job_.files[i];
    if (!grabkit::is_safe_file_name(f.name) || !grabkit::is_safe_local_path(f.local_path)) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpDownConn::open> unsafe local path \"%s\" name \"%s\"\n",
                 f.local_path, f.name));
      return false;
    }
  }
  return true;
}

// Present: the file exists, it is not the file list (always fetched again), and
// its CRC matches. Otherwise its leftovers go and it is fetched from byte 0.
bool HttpDownConn::is_present(int index) {
  const file_info& f = *job_.files[index];
  const std::string path = file_path(index);
  if (::access(path.c_str(), F_OK) == 0 && std::strstr(f.name, "Updater.xml") == nullptr &&
      crc_matches(path, f.crc32)) {
    total_received_ += f.size;
    return true;
  }
  for (const char* suffix : {"", ".rar", ".rar.tmp"}) ::unlink((path + suffix).c_str());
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
  awaiting_ = true;
  note_activity();
  if (post(block.get()) != 0) {
    awaiting_ = false;
    return -1;
  }
  return 0;
}

// After a progress call, which may have paused or stopped the download.
void HttpDownConn::request_next() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (state_ == kPaused) {
      deferred_request_ = true;
      return;
    }
    if (state_ != kRunning || ended_) return;
  }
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

  ++current_;
  if (!advance()) {
    ended_ = true;
    progress(current_, dir, 0);
    state_ = kDone;
    remove_mask(ACE_Event_Handler::WRITE_MASK);
    remove_mask(ACE_Event_Handler::READ_MASK);
    ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "all files already be downloaded\n"));
    return;
  }
  progress(current_, dir, 0);
  request_next();
}

void HttpDownConn::progress(int index, const std::string& dir, int file_received) {
  if (job_.progress == nullptr) return;
  const file_info& f = *job_.files[index];
  job_.progress(f.name, dir.c_str(), index, job_.count, file_received, f.size, total_received_,
                job_.total_size, job_.user);
}

// Ends the download: the error callback, then nothing is watched any more.
void HttpDownConn::fail(int code, bool close_socket) {
  ended_ = true;
  awaiting_ = false;
  if (code == GRABKIT_ERR_CONN_RESET) state_ = kReset;
  if (job_.error != nullptr) job_.error(nullptr, code, grabkit::error_text(code), job_.user);
  remove_mask(ACE_Event_Handler::WRITE_MASK);
  remove_mask(ACE_Event_Handler::READ_MASK);
  if (close_socket) peer().close();
}

// A failure found on the caller's thread is reported from the reactor thread.
void HttpDownConn::fail_later(int code) {
  ended_ = true;
  pending_error_ = code;
  reactor()->schedule_timer(this, &kLateError, ACE_Time_Value::zero);
}

void HttpDownConn::note_activity() { last_activity_ms_ = steady_now_ms(); }
