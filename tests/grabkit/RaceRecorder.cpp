/*
 * Collects the results a connect race reports through on_result, which runs on the race's threads
 * with the recorder as its user pointer. The hook runs first, with no lock held; the result is
 * then stored under lock_ and any waiter is woken. A winning socket goes into owned_ until
 * take_winner_socket() hands it out; the destructor closes those still left.
 */
#include "RaceRecorder.h"

#include <unistd.h>

#include <chrono>

namespace gktest {

RaceRecorder::~RaceRecorder() {
  // Only sockets not yet taken are here.
  for (int fd : owned_) ::close(fd);
}

void RaceRecorder::on_result(int socket_handle, std::string ip, int port, int error_code, const char* error_text,
                             void* user) {
  auto* self = static_cast<RaceRecorder*>(user);
  const RaceResult result{socket_handle, std::move(ip), port, error_code,
                          error_text != nullptr ? error_text : "(null)", std::this_thread::get_id()};
  // The hook runs before the result is stored, so a hook that calls results() does not see this
  // result yet.
  if (self->hook_) self->hook_(result);
  std::lock_guard<std::mutex> guard(self->lock_);
  if (result.won()) self->owned_.push_back(result.socket);
  self->results_.push_back(result);
  self->changed_.notify_all();
}

bool RaceRecorder::wait_for_results(std::size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> guard(lock_);
  // The predicate counts results that came before the wait and skips spurious wakeups; false means
  // the time ran out first.
  return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return results_.size() >= count; });
}

std::vector<RaceResult> RaceRecorder::results() const {
  std::lock_guard<std::mutex> guard(lock_);
  return results_;
}

int RaceRecorder::take_winner_socket() {
  std::lock_guard<std::mutex> guard(lock_);
  if (owned_.empty()) return -1;
  const int fd = owned_.front();
  // Removed so that the destructor no longer closes it.
  owned_.erase(owned_.begin());
  return fd;
}

}  // namespace gktest
