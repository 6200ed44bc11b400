#include "platform/CrashDump.h"

#include "platform/MinidumpWriter.h"

#include "altstack/ScopedAltStack.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kPathMax = 4096;

// Fixed at installation, read only by the handler.
char dumpFolder[kPathMax];
size_t dumpFolderLength;
int logFd = -1;
long utcOffsetSeconds;
MinidumpSystemFacts systemFacts;

std::atomic<pid_t> dumpingThread{0};

// Text assembled without allocation.
struct Text {
  char data[kPathMax + 256];
  size_t length = 0;

  void add(const char* s, size_t n) {
    if (length + n > sizeof(data)) n = sizeof(data) - length;
    std::memcpy(data + length, s, n);
    length += n;
  }
  void add(const char* s) { add(s, std::strlen(s)); }
  void number(unsigned long value, int width, int base = 10) {
    char digits[32];
    int n = 0;
    do {
      const int d = static_cast<int>(value % static_cast<unsigned long>(base));
      digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
      value /= static_cast<unsigned long>(base);
    } while (value && n < 32);
    while (n < width && n < 32) digits[n++] = '0';
    while (n) add(&digits[--n], 1);
  }
};

struct CivilTime {
  long year;
  unsigned month, day, hour, minute, second, millisecond;
};

// Local time from the clock and the offset fixed at installation (days-from-civil
// inverse; gmtime/localtime are not safe in a signal handler).
CivilTime localNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long seconds = static_cast<long long>(now.tv_sec) + utcOffsetSeconds;
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  CivilTime t{};
  t.day = doy - (153 * mp + 2) / 5 + 1;
  t.month = mp < 10 ? mp + 3 : mp - 9;
  t.year = static_cast<long>(yoe) + static_cast<long>(era) * 400 + (t.month <= 2 ? 1 : 0);
  t.hour = static_cast<unsigned>(rest / 3600);
  t.minute = static_cast<unsigned>(rest / 60 % 60);
  t.second = static_cast<unsigned>(rest % 60);
  t.millisecond = static_cast<unsigned>(now.tv_nsec / 1000000);
  return t;
}

void writeAll(int fd, const char* data, size_t size) {
  while (size) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// A line in the shape of the program's log lines.
void logLine(int line, const char* message) {
  if (logFd < 0) return;
  const CivilTime t = localNow();
  Text text;
  text.number(static_cast<unsigned long>(t.year), 4);
  text.add("-");
  text.number(t.month, 2);
  text.add("-");
  text.number(t.day, 2);
  text.add(" ");
  text.number(t.hour, 2);
  text.add(":");
  text.number(t.minute, 2);
  text.add(":");
  text.number(t.second, 2);
  text.add(",");
  text.number(t.millisecond, 3);
  text.add(" [0x");
  text.number(static_cast<unsigned long>(::pthread_self()), 8, 16);
  text.add("] INFO root - CrashDump.cpp(");
  text.number(static_cast<unsigned long>(line), 1);
  text.add(") : ");
  text.add(message);
  text.add("\n");
  writeAll(logFd, text.data, text.length);
}

void writeDump(int signal, const siginfo_t* info, const ucontext_t* context) {
  ::mkdir(dumpFolder, 0700);
  const CivilTime t = localNow();
  Text path;
  path.add(dumpFolder, dumpFolderLength);
  path.number(static_cast<unsigned long>(t.year), 4);
  path.number(t.month, 2);
  path.number(t.day, 2);
  path.add("_");
  path.number(t.hour, 2);
  path.number(t.minute, 2);
  path.number(t.second, 2);
  path.add(".dmp");
  path.add("", 1);
  // A dump holds the process's memory: readable by its owner only.
  const int fd = ::open(path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  MinidumpCrash crash;
  crash.signal = signal;
  crash.code = info ? info->si_code : 0;
  crash.address = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
  crash.threadId = static_cast<uint32_t>(::gettid());
  crash.context = context;
  writeMinidump(fd, crash, systemFacts);
  ::close(fd);
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const pid_t self = ::gettid();
  pid_t expected = 0;
  if (!dumpingThread.compare_exchange_strong(expected, self)) {
    // Another thread is writing the dump; the process ends when it is done. (A
    // fault of the dumping thread itself is blocked and ends the process at once.)
    for (int i = 0; i < 600; ++i) {
      const struct timespec pause {0, 100 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  } else {
    logLine(__LINE__, "[程序异常]程序crash了，开始生成dump begin");
    writeDump(signal, info, static_cast<const ucontext_t*>(context));
    logLine(__LINE__, "[程序异常]程序crash了，开始生成dump end");
  }

  // Let the signal do what it would have done: a fault re-executes and kills, an
  // abort() re-raises, and a signal that was sent is raised again on return.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
  errno = savedErrno;
}

// Made on the thread's first request, freed when the thread ends.
thread_local std::optional<altstack::ScopedAltStack> threadAltStack;

}  // namespace

void prepareThreadForCrashDump() {
  if (!threadAltStack) threadAltStack.emplace();
}

int installCrashDumpHandler(const std::string& programFolder, const std::string& logPath) {
  const std::string folder = programFolder + "dump/";
  if (folder.size() + 32 >= kPathMax) return ENAMETOOLONG;
  std::memcpy(dumpFolder, folder.c_str(), folder.size() + 1);
  dumpFolderLength = folder.size();

  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  utcOffsetSeconds = local.tm_gmtoff;
  collectMinidumpSystemFacts(&systemFacts);

  if (logFd < 0 && !logPath.empty()) logFd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

  prepareThreadForCrashDump();

  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // A second fatal signal during the dump is blocked, so a fault in the handler
  // ends the process instead of re-entering it.
  for (int signal : kFatalSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kFatalSignals) {
    if (::sigaction(signal, &action, nullptr) != 0) return errno;
  }
  return 0;
}

}  // namespace quillon
