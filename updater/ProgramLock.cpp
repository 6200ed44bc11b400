/*
 * Finds how long to wait, then polls the program's single-instance lock until the updater can take
 * it or the time runs out.
 */
#include "updater/ProgramLock.h"

#include <QDeadlineTimer>
#include <QThread>

namespace updater {

namespace {
constexpr int kDefaultWaitMs = 30000;
constexpr int kPollMs = 50;
const QString kProgramLockName = QStringLiteral("Quillon");
}  // namespace

int ProgramWaitMs() {
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue("QUILLON_UPDATER_WAIT_MS", &ok);
  return ok && ms > 0 ? ms : kDefaultWaitMs;
}

std::unique_ptr<quillon::SingleInstanceLock> WaitForProgramEnd(int timeoutMs) {
  using State = quillon::SingleInstanceLock::State;
  const QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    auto lock = std::make_unique<quillon::SingleInstanceLock>(kProgramLockName);
    // A fresh lock tries again on each pass; the deadline is checked after the try, so even a zero
    // wait tries once.
    if (lock->state() != State::HeldElsewhere) return lock;
    if (deadline.hasExpired()) return nullptr;
    QThread::msleep(kPollMs);
  }
}

}  // namespace updater
