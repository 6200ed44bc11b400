/*
 * Static callbacks recover the recorder from the user pointer, copy the arguments into owned
 * strings with the reporting thread's id, run an optional hook, then append under the lock and
 * wake waiters. Waits re-check their predicate on each call, and readers get copies taken under
 * the lock.
 */
#include "DownloadRecorder.h"

#include <chrono>

namespace gktest {

void DownloadRecorder::on_progress(const char* name, const char* local_dir, int index, int count,
                                   int file_received, int file_size, int total_received, int total_size,
                                   void* user) {
  auto* self = static_cast<DownloadRecorder*>(user);
  const ProgressCall call{name,          local_dir,      index,      count,
                          file_received, file_size,      total_received, total_size,
                          std::this_thread::get_id()};
  // The hook runs before the lock is taken, so it may call progress() or errors() without
  // deadlocking.
  if (self->hook_) self->hook_(call);
  std::lock_guard<std::mutex> guard(self->lock_);
  self->progress_.push_back(call);
  self->changed_.notify_all();
}

void DownloadRecorder::on_error(const char* unused, int code, const char* text, void* user) {
  auto* self = static_cast<DownloadRecorder*>(user);
  // Only whether the first argument was null is kept, not its text.
  const ErrorCall call{unused == nullptr, code, text, std::this_thread::get_id()};
  if (self->error_hook_) self->error_hook_(call);
  std::lock_guard<std::mutex> guard(self->lock_);
  self->errors_.push_back(call);
  self->changed_.notify_all();
}

bool DownloadRecorder::ended_locked() const {
  if (!errors_.empty()) return true;
  // Any error ends the download, as does a last progress call whose totals match, such as 300 of
  // 300. A zero total with nothing received also counts as ended.
  return !progress_.empty() && progress_.back().total_received == progress_.back().total_size;
}

bool DownloadRecorder::wait_for_end(int timeout_ms) const {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return ended_locked(); });
}

bool DownloadRecorder::wait_for_progress(std::size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> guard(lock_);
  // An error ends this wait early as well, so callers must check errors() to tell the two apart.
  return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                           [&] { return progress_.size() >= count || !errors_.empty(); });
}

std::vector<ProgressCall> DownloadRecorder::progress() const {
  std::lock_guard<std::mutex> guard(lock_);
  // Returns a copy, so the caller can read it while callbacks keep appending.
  return progress_;
}

std::vector<ErrorCall> DownloadRecorder::errors() const {
  std::lock_guard<std::mutex> guard(lock_);
  return errors_;
}

}  // namespace gktest
