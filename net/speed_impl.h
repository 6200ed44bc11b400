// One connect race (see qvx.h): the connections of the current run, the two timers
// with their events, the start time, the decision context and the race lock.
//
// A notification copies a connection's handlers when it begins. One that copied the
// race's handler just before the race handed the connection over (the success
// callback installs its own handlers, under the race lock) finds, under the lock,
// that the race's handler is no longer installed: it is passed on to the handler now
// installed, after the lock is released, so that the new owner learns of a close, a
// failure or a message that it would otherwise never see. A connection whose
// race handler was cleared (a loser, or one already reported lost) is let go.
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

class speed_impl final : public speed, public SpeedEvents {
 public:
  speed_impl();
  virtual ~speed_impl();

  void release() override;
  int start(N4Config* mainSettings, N4Config** servers, int count, SpeedOkCallback onOk, SpeedFailCallback onFail,
            void* user) override;
  int stop() override;

  void OnAnswer(N4Connection* connection, N4Config* settings, N4Message* message) override;
  void OnLost(N4Connection* connection, N4Config* settings, int code, const char* text, Loss loss) override;
  void OnTimerRunOut(unsigned run) override;

 private:
  void DiscardRun();
  int ConnectAll(N4Config** servers, int count);
  void Decide(int index, N4Connection* connection, N4Config* settings, N4Message* message);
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
