#include "platform/SystemLauncher.h"

#include <QDesktopServices>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillon {

namespace {

// What the new process is started with, made before fork: after fork only
// async-signal-safe calls run, and they only read this.
struct ExecImage {
  explicit ExecImage(const QString& program, const QStringList& arguments) {
    words.push_back(program.toUtf8());
    for (const QString& argument : arguments) words.push_back(argument.toUtf8());
    for (QByteArray& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
  }
  std::vector<QByteArray> words;  // the program's path is also its first argument
  std::vector<char*> argv;
};

[[noreturn]] void ReportAndExit(int statusFd, int error) {
  const ssize_t written = write(statusFd, &error, sizeof error);
  static_cast<void>(written);
  _exit(127);
}

// In the process that becomes the program: exec resets caught signals but keeps
// ignored ones and the mask of the thread that forked (grabkit's reactor thread,
// say), so both are reset here; descriptors without close-on-exec get it.
[[noreturn]] void ExecProgram(const ExecImage& image, int statusFd, long maxFd) {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int number = 1; number < NSIG; ++number) sigaction(number, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (long fd = 3; fd < maxFd; ++fd) fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  }
  execv(image.argv[0], image.argv.data());
  ReportAndExit(statusFd, errno);
}

bool Fail(QString* whyNot, const QString& reason) {
  if (whyNot) *whyNot = reason;
  return false;
}

}  // namespace

// Forks twice: the middle process makes a new session and exits at once, so the
// program is nobody's child here and leaves no zombie. A close-on-exec pipe tells
// whether exec succeeded: it closes without a word when it did, and carries the
// errno when it did not.
bool SystemLauncher::StartProgram(const QString& program, const QStringList& arguments, QString* whyNot) {
  if (program.isEmpty()) return Fail(whyNot, QStringLiteral("no program given"));
  const QChar nul(0);
  if (program.contains(nul)) return Fail(whyNot, QStringLiteral("the program's path holds a NUL"));
  for (const QString& argument : arguments) {
    if (argument.contains(nul)) return Fail(whyNot, QStringLiteral("an argument holds a NUL"));
  }
  const ExecImage image(program, arguments);
  long maxFd = sysconf(_SC_OPEN_MAX);
  if (maxFd < 0) maxFd = 1024;

  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) return Fail(whyNot, qt_error_string(errno));
  // No signal handler of this program may run in the new processes.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t middle = fork();
  if (middle == 0) {
    setsid();
    const pid_t started = fork();
    if (started < 0) ReportAndExit(status[1], errno);
    if (started > 0) _exit(0);
    ExecProgram(image, status[1], maxFd);
  }
  const int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(status[1]);
  if (middle < 0) {
    close(status[0]);
    return Fail(whyNot, qt_error_string(forkError));
  }
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do {
    got = read(status[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(status[0]);
  if (got == 0) return true;
  if (got == static_cast<ssize_t>(sizeof error)) return Fail(whyNot, qt_error_string(error));
  return Fail(whyNot, QStringLiteral("no word from the started process"));
}

bool SystemLauncher::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace quillon
