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
class speed_impl;

struct SpeedDecision {
  N4Config* mainSettings = nullptr;
  SpeedOkCallback onOk = nullptr;
  SpeedFailCallback onFail = nullptr;
  void* user = nullptr;
  std::vector<N4Connection*>* connections = nullptr;
  speed_impl* owner = nullptr;
  MyThread* timer1 = nullptr;
  MyThread* timer2 = nullptr;
  SpeedRules rules;  // the open flag and the fallback
  ORVIK2::CThreadMutex* lock = nullptr;
  unsigned run = 0;  // tag of the current run; bumped when a run is discarded
};
