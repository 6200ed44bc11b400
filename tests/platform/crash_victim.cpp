// Crashes on request after installing the crash-dump handler.
//   crash_victim PROGRAM_FOLDER/ MODE [LOG_FILE]
// MODE: segv | abort | fpe | thread | overflow | wait (sleeps until a signal arrives)
//       sysprim-overflow (on a CThreadEx thread) | grabkit-overflow (in a callback
//       on grabkit's reactor thread): threads the program does not prepare itself
#include "http_download_impl.h"
#include "platform/CrashDump.h"
#include "sysprim/CThreadEx.h"

#pragma GCC diagnostic ignored "-Winfinite-recursion"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

extern "C" {
__attribute__((noinline)) void victimNullWrite(volatile int* target) { *target = 42; }
__attribute__((noinline)) int victimDivide(volatile int divisor) { return 100 / divisor; }
__attribute__((noinline)) void victimAbort() { std::abort(); }
__attribute__((noinline)) int victimRecurse(volatile int depth) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  return victimRecurse(depth + 1) + pad[0];
}
}

namespace {

class OverflowingThread : public ORVIK2::CThreadEx {
 public:
  int32_t Run() override { return victimRecurse(0); }
};

void overflowOnSysprimThread() {
  OverflowingThread thread;
  thread.Start();
  for (;;) ::pause();
}

// grabkit reports an unsafe file name through the error callback, on its thread.
void overflowOnGrabkitThread() {
  if (startup() != 0) return;
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) return;
  char name[] = "../outside", empty[] = "", server[] = "pack/", packed[] = "outside.rar";
  file_info record{name, empty, server, packed, 20, 0};
  file_info* records[] = {&record};
  file_download* download = new_file_download();
  const auto onError = [](const char*, int, const char*, void*) { std::printf("%d\n", victimRecurse(0)); };
  if (download->start_file_download_process("127.0.0.1", 80, &sockets[0], records, 1, "/nonexistent/", nullptr,
                                            onError, nullptr) != 0) {
    return;
  }
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: crash_victim PROGRAM_FOLDER/ MODE [LOG_FILE]\n");
    return 2;
  }
  if (const int error = quillon::installCrashDumpHandler(argv[1], argc > 3 ? argv[3] : "")) {
    std::fprintf(stderr, "install failed: %s\n", std::strerror(error));
    return 3;
  }
  const std::string mode = argv[2];
  if (mode == "segv") victimNullWrite(nullptr);
  if (mode == "abort") victimAbort();
  if (mode == "fpe") std::printf("%d\n", victimDivide(0));
  if (mode == "overflow") std::printf("%d\n", victimRecurse(0));
  if (mode == "thread") {
    std::thread worker([] {
      quillon::prepareThreadForCrashDump();
      victimNullWrite(nullptr);
    });
    worker.join();
  }
  if (mode == "sysprim-overflow") overflowOnSysprimThread();
  if (mode == "grabkit-overflow") overflowOnGrabkitThread();
  if (mode == "wait") {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) ::pause();
  }
  return 1;
}
