/*
 * Runs one grabkit download and waits for its end. start hands the list, root and socket to the
 * library along with static callbacks that recover this object from the user pointer. The last
 * progress call or an error sets done_ under the mutex and wakes wait. The same mutex guards the
 * error fields, which the reactor thread writes and the caller reads.
 */
#include "GrabkitRun.h"

#include <unistd.h>

#include <chrono>

#include "Clock.h"
#include "http_download_impl.h"

GrabkitRun::GrabkitRun(DownloadList& list, const std::string& root)
    : list_(list), root_(root), download_(new_file_download()) {}

GrabkitRun::~GrabkitRun() { download_->release(); }

bool GrabkitRun::start(const ServerAddress& server, int socket) {
  int handle = socket;
  if (download_->start_file_download_process(server.host, server.port, &handle, list_.records(), list_.count(),
                                             root_.c_str(), &GrabkitRun::on_progress, &GrabkitRun::on_error,
                                             this) != 0) {
    ::close(socket);
    return false;
  }
  return true;
}

bool GrabkitRun::wait(int timeout_ms) {
  std::unique_lock<std::mutex> guard(lock_);
  if (timeout_ms < 0) {
    ended_.wait(guard, [&] { return done_; });
    return true;
  }
  // wait_for with a predicate returns false only when the time ran out with done_ still unset.
  return ended_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return done_; });
}

bool GrabkitRun::failed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return error_code_ != 0;
}

int GrabkitRun::error_code() const {
  std::lock_guard<std::mutex> guard(lock_);
  return error_code_;
}

std::string GrabkitRun::error_text() const {
  std::lock_guard<std::mutex> guard(lock_);
  return error_text_;
}

void GrabkitRun::on_progress(const char* name, const char* local_dir, int index, int count, int file_received,
                             int file_size, int total_received, int total_size, void* user) {
  auto* self = static_cast<GrabkitRun*>(user);
  const Progress p{name,
                   local_dir,
                   index,
                   count,
                   file_received,
                   file_size,
                   total_received,
                   total_size,
                   monotonic_ns(),
                   thread_cpu_ns(),
                   ::pthread_self()};
  // The hook runs before done_ is set, so by the time wait returns it has already seen the final
  // call.
  if (self->hook_) self->hook_(p);
  if (p.last()) {
    std::lock_guard<std::mutex> guard(self->lock_);
    self->done_ = true;
    self->ended_.notify_all();
  }
}

void GrabkitRun::on_error(const char*, int code, const char* text, void* user) {
  auto* self = static_cast<GrabkitRun*>(user);
  std::lock_guard<std::mutex> guard(self->lock_);
  // Once the end is reported a later error is dropped, so a finished download never turns into a
  // failure.
  if (self->done_) return;
  self->error_code_ = code;
  self->error_text_ = text != nullptr ? text : "";
  self->done_ = true;
  self->ended_.notify_all();
}
