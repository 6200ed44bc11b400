// The single-instance key: an advisory lock on "<runtime folder>/<name>.lock".
// The lock is held as long as this object lives and is released by the system when
// the process ends, however it ends. Programs this process starts do not inherit it.
#pragma once

#include <QString>

namespace quillon {

class SingleInstanceLock {
 public:
  enum class State {
    Held,           // this process is the only instance
    HeldElsewhere,  // another process holds the lock
    Failed,         // no lock could be taken or tested; see errorString()
  };

  // Tries to take the lock at once, never waiting for it. An empty folder means
  // runtimeFolder().
  explicit SingleInstanceLock(const QString& name, const QString& folder = QString());
  ~SingleInstanceLock();

  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  State state() const { return state_; }
  QString errorString() const { return error_; }

 private:
  int fd_ = -1;
  State state_ = State::Failed;
  QString error_;
};

}  // namespace quillon
