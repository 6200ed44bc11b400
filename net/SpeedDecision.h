// The decision context of one race, shared by its two timers and every handler it
// installs (their context pointer). The race refills it at every start; all of it is
// guarded by *lock.
#pragma once

#include "net/SpeedRules.h"
#include "net/qvx.h"

#include <vector>

namespace ORVIK2 {
class CThreadMutex;
}
class MyThread;

// What the race's handlers and timers report to the race; each call takes the race
// lock.
class SpeedEvents {
 public:
  // How a connection was lost.
  enum Loss { kClosed, kFailed };

  virtual void OnAnswer(N4Connection* connection, N4Config* settings, N4Message* message) = 0;
  virtual void OnLost(N4Connection* connection, N4Config* settings, int code, const char* text, Loss loss) = 0;
  // Timer run-out, for the run the timer was armed in.
  virtual void OnTimerRunOut(unsigned run) = 0;

 protected:
  ~SpeedEvents() = default;
};

struct SpeedDecision {
  N4Config* mainSettings = nullptr;
  SpeedOkCallback onOk = nullptr;
  SpeedFailCallback onFail = nullptr;
  void* user = nullptr;
  std::vector<N4Connection*>* connections = nullptr;
  SpeedEvents* owner = nullptr;
  MyThread* timer1 = nullptr;
  MyThread* timer2 = nullptr;
  SpeedRules rules;  // the open flag and the fallback
  ORVIK2::CThreadMutex* lock = nullptr;
  unsigned run = 0;  // tag of the current run; bumped when a run is discarded
};
