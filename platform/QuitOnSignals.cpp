/*
 * Turns SIGTERM and SIGINT into a quit from the event loop. The handler writes the signal number
 * as one byte into a socket pair, and a QSocketNotifier on the other end runs onSignal. The pair
 * and the saved handlers are file statics, so only the first live object installs anything.
 */
#include "platform/QuitOnSignals.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon {

namespace {

const int kSignals[] = {SIGTERM, SIGINT};

int wakeFds[2] = {-1, -1};  // [0] read by the notifier, [1] written by the handler
struct sigaction previous[2];

void noteSignal(int signo) {
  // The write may change errno while the interrupted code is reading it, so errno is put back to
  // keep the handler unseen.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  [[maybe_unused]] ssize_t ignored = ::write(wakeFds[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

QuitOnSignals::QuitOnSignals(QObject* parent) : QObject(parent) {
  if (wakeFds[0] >= 0) return;  // another one is active
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeFds) != 0) {
    wakeFds[0] = wakeFds[1] = -1;
    return;
  }
  // A full pipe only loses a repeat of a signal already noted.
  ::fcntl(wakeFds[1], F_SETFL, O_NONBLOCK);
  notifier_ = std::make_unique<QSocketNotifier>(wakeFds[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitOnSignals::onSignal);

  struct sigaction action {};
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &action, &previous[i]);
}

QuitOnSignals::~QuitOnSignals() {
  if (!notifier_) return;
  // Handlers go back before the descriptors close, so noteSignal never writes to a closed or
  // reused descriptor.
  for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  notifier_.reset();
  ::close(wakeFds[0]);
  ::close(wakeFds[1]);
  wakeFds[0] = wakeFds[1] = -1;
}

void QuitOnSignals::onSignal() {
  unsigned char byte = 0;
  if (::read(wakeFds[0], &byte, 1) != 1) return;
  QLOG_INFO(QStringLiteral("[Quillon自身相关]signal %1 received, quitting").arg(byte));
  QCoreApplication::quit();
}

}  // namespace quillon
