// Crashes on request after installing the crash-dump handler.
//   crash_victim PROGRAM_FOLDER/ MODE [LOG_FILE]
// MODE: segv | abort | fpe | thread | overflow | wait (sleeps until a signal arrives)
#include "platform/CrashDump.h"

#pragma GCC diagnostic ignored "-Winfinite-recursion"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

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
  if (mode == "wait") {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) ::pause();
  }
  return 1;
}
