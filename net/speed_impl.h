// One connect race (see qvx.h): the connections of the current run, the two timers
// with their events, the start time, the decision context and the race lock.
//
// A run is discarded in two steps: first, under the lock, its tag is bumped and its
// connections lose the race's handlers and are released, so that nothing of it can
// decide or arm a timer any more; then, without the lock (a timer's run-out takes
// it), both timers are stopped.
#pragma once

#include "net/MyThread.h"
#include "net/SpeedDecision.h"
#include "net/qvx.h"
#include "sysprim/CEvent.h"
#include "sysprim/CThreadMutex.h"

#include <cstdint>
#include <vector>

class speed_impl : public speed {
 public:
  speed_impl();
  virtual ~speed_impl();

  void release() override;
  int start(N4Config* mainSettings, N4Config** servers, int count, SpeedOkCallback onOk, SpeedFailCallback onFail,
            void* user) override;
  int stop() override;

  // From the handlers and timers; each takes the race lock.
  void OnAnswer(N4Connection* connection, N4Config* settings, N4Message* message);
  void OnLost(N4Connection* connection, N4Config* settings, int code, const char* text);
  void OnTimerRunOut(unsigned run);

 private:
  void DiscardRun();
  int ConnectAll(N4Config** servers, int count);
  void Carry(const SpeedRules::Step& step);
  int IndexOf(N4Connection* connection) const;
  void ReportFailure(N4Connection* connection, int code, const char* text);

  std::vector<N4Connection*> connections_;  // one reference each
  ORVIK2::CEvent event1_{false};
  MyThread timer1_{&event1_};
  ORVIK2::CEvent event2_{false};
  MyThread timer2_{&event2_};
  int64_t startTime_ = 0;
  SpeedDecision decision_;
  SpeedSettings settings_;
  ORVIK2::CThreadMutex lock_;
};
