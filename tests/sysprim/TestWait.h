// Waiting helpers for the sysprim tests. Every limit is generous and multiplied by
// QUILLON_TEST_TIME_SCALE (default 1) for slow or instrumented runs.
#pragma once

#include "PollUntil.h"

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace sysprim_test {

using testwait::ScaledMs;

// Polls `condition` until it holds or `limitMs` (scaled) have passed.
bool WaitUntil(const std::function<bool()>& condition, int limitMs);

// Milliseconds on the steady clock since `start`.
double ElapsedMs(std::chrono::steady_clock::time_point start);

pid_t CurrentTid();

// How a thread sleeps in the kernel: on a condition variable (futex WAIT_BITSET,
// as pthread_cond_wait does) or on a lock (futex WAIT, as pthread_mutex_lock does).
enum class Sleep { OnCondition, OnLock };

// Waits until thread `tid` of this process sleeps as `how` says, read from
// /proc/self/task/<tid>/syscall: proof that it is blocked, without guessing with
// a sleep.
bool WaitUntilSleeping(pid_t tid, Sleep how, int limitMs);
// The same for thread `tid` of process `process` (a child of this one).
bool WaitUntilSleeping(pid_t process, pid_t tid, Sleep how, int limitMs);

}  // namespace sysprim_test
