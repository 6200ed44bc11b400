// Holds one reference to an IKnown object for the length of a test.
#pragma once

#include <utility>

// Moving hands the pointer over without touching the count, and copying is deleted, so each Ref
// releases at most once.
template <class T>
class Ref {
 public:
  // The constructor adds its own reference, so the Ref's release balances this AddRef only.
  explicit Ref(T* object = nullptr) : object_(object) {
    if (object_) object_->AddRef();
  }
  ~Ref() { reset(); }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  void reset() {
    // object_ is cleared before Release runs, so a reset reached again during that Release finds
    // nothing to release.
    if (object_) std::exchange(object_, nullptr)->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_;
};
