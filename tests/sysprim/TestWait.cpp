/*
 * Tells how a thread sleeps by reading the kernel's per-thread syscall file, which names the
 * system call a blocked thread is in, followed by its arguments. A futex call whose operation,
 * with its flags masked off, is WAIT_BITSET or WAIT shows a condition or a lock. WaitUntil polls
 * this every millisecond until the scaled limit.
 */
#include "TestWait.h"

#include "PollUntil.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace sysprim_test {

bool WaitUntil(const std::function<bool()>& condition, int limitMs) {
  return testwait::PollUntil(condition, std::chrono::milliseconds(limitMs),
                             [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}

double ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

namespace {

bool Sleeping(pid_t process, pid_t tid, Sleep how) {
  std::ifstream file("/proc/" + std::to_string(process) + "/task/" + std::to_string(tid) + "/syscall");
  std::string line;
  // A missing file (the thread has ended) or an empty one answers false, and the polling goes on.
  if (!std::getline(file, line)) return false;
  std::istringstream fields(line);
  long number = -1;
  std::string address;
  std::string operation;
  // A running thread's line does not start with a number, so the parse fails and answers false.
  if (!(fields >> number >> address >> operation) || number != SYS_futex) return false;
  // For example, 0x189 is WAIT_BITSET (9) with the private (128) and realtime-clock (256) flags;
  // the mask leaves 9.
  const long command = std::strtol(operation.c_str(), nullptr, 16) & FUTEX_CMD_MASK;
  return command == (how == Sleep::OnCondition ? FUTEX_WAIT_BITSET : FUTEX_WAIT);
}

}  // namespace

// A thread of this process is looked up under this process's own id.
bool WaitUntilSleeping(pid_t tid, Sleep how, int limitMs) { return WaitUntilSleeping(getpid(), tid, how, limitMs); }

bool WaitUntilSleeping(pid_t process, pid_t tid, Sleep how, int limitMs) {
  return WaitUntil([&] { return Sleeping(process, tid, how); }, limitMs);
}

}  // namespace sysprim_test
