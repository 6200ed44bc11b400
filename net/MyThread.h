// A one-shot timer thread of the race: it waits on its event for its wait time and,
// when the time runs out (and only then), hands the run-out to the race for the run
// it was armed in. Stop sets the event first, so a waiting timer ends at once.
#pragma once

#include "sysprim/CEvent.h"
#include "sysprim/CThreadEx.h"

struct SpeedDecision;

class MyThread : public ORVIK2::CThreadEx {
 public:
  // `event` outlives the timer.
  explicit MyThread(ORVIK2::CEvent* event) : event_(event) {}
  ~MyThread() override;
  // Starts the timer; it must not be running (the race stops it before a new run).
  void Arm(int waitMs, SpeedDecision* decision, unsigned run);

  void Stop(int milliseconds) override;
  int32_t Run() override;

 private:
  ORVIK2::CEvent* const event_;
  int waitMs_ = 0;
  SpeedDecision* decision_ = nullptr;
  unsigned run_ = 0;
};
