// Internal: what ThreadSanitizer is told about waits it does not intercept.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define SYSPRIM_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SYSPRIM_UNDER_TSAN 1
#endif
#endif

#ifdef SYSPRIM_UNDER_TSAN
extern "C" void __tsan_acquire(void* address);
#endif

namespace ORVIK2 {

// A wait on `address` succeeded: what the waker did before waking is visible.
inline void AcquiredThrough(void* address) {
#ifdef SYSPRIM_UNDER_TSAN
  __tsan_acquire(address);
#else
  (void)address;
#endif
}

}  // namespace ORVIK2
