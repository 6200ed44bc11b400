// The IKnown counting shared by every object of the library: atomic, starting at 0
// (the factory's caller takes the first reference), freed by the last Release.
#pragma once

#include <atomic>

namespace n4sdk {

template <class Interface>
class RefCounted : public Interface {
 public:
  unsigned long AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

  // A reference for the library's own use, only while someone else still holds one:
  // false once the count is 0 (the object is being freed or was never held).
  bool tryAddRef() {
    unsigned long now = count_.load(std::memory_order_relaxed);
    while (now != 0 && !count_.compare_exchange_weak(now, now + 1, std::memory_order_relaxed)) {
    }
    return now != 0;
  }

  unsigned long Release() override {
    unsigned long now = count_.load(std::memory_order_relaxed);
    // acq_rel: the thread that drops the last reference sees every other
    // thread's writes before it frees. An object nobody ever took a reference
    // to is freed by its first Release.
    while (now != 0 && !count_.compare_exchange_weak(now, now - 1, std::memory_order_acq_rel,
                                                     std::memory_order_relaxed)) {
    }
    if (now > 1) return now - 1;
    delete this;
    return 0;
  }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

 private:
  std::atomic<unsigned long> count_{0};
};

}  // namespace n4sdk
