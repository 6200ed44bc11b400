// IKnown: the reference counting every middleware object offers.
#pragma once

#define N4SDK_API __attribute__((visibility("default")))

// Interface names QueryInterface answers to.
#define N4_IID_IKNOWN "IKnown"
#define N4_IID_CONFIG "N4Config"

class IKnown {
 public:
  // 0 and one more reference in *out when the object offers `iid`; -1 and null otherwise.
  virtual int QueryInterface(const char* iid, IKnown** out) = 0;
  virtual unsigned long AddRef() = 0;
  // The count after the call; the object is freed when it reaches 0.
  virtual unsigned long Release() = 0;

 protected:
  ~IKnown() = default;
};
