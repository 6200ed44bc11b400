// An alternate signal stack for the calling thread while the object lives, so that
// a fatal-signal handler installed with SA_ONSTACK (the program's crash dump) still
// runs when the thread overflows its own stack. A new thread has none.
//
// Put one at the top of a thread's entry function. A thread that already has an
// alternate stack (given by the program, or by a sanitizer's runtime) keeps it; the
// object then does nothing. It takes down and frees only the stack it installed.
// Header-only: each library and the program build it into their own code.
#pragma once

#include <signal.h>
#include <sys/mman.h>

#include <cstddef>

namespace altstack {

class ScopedAltStack {
 public:
  // The size the program's crash handler needs (it writes the dump from there).
  static constexpr size_t kSize = 256 * 1024;

  ScopedAltStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    void* memory = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
      ::munmap(memory, kSize);
      return;
    }
    memory_ = memory;
  }

  ~ScopedAltStack() {
    if (!memory_) return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory_ && !(current.ss_flags & SS_DISABLE)) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
    }
    ::munmap(memory_, kSize);
  }

  ScopedAltStack(const ScopedAltStack&) = delete;
  ScopedAltStack& operator=(const ScopedAltStack&) = delete;

  // True when this object installed the thread's alternate stack.
  bool installed() const { return memory_ != nullptr; }

 private:
  void* memory_ = nullptr;
};

}  // namespace altstack
