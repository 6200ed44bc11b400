/*
 * Runs the race's one-shot timer: Arm stores the wait and the run and starts the thread, and Run
 * reports a run-out only on a timeout.
 */
#include "net/MyThread.h"

#include "net/SpeedDecision.h"

MyThread::~MyThread() { Stop(-1); }

void MyThread::Arm(int waitMs, SpeedDecision* decision, unsigned run) {
  waitMs_ = waitMs;
  decision_ = decision;
  run_ = run;
  Start();
}

void MyThread::Stop(int milliseconds) {
  event_->Set();
  CThreadEx::Stop(milliseconds);
}

int32_t MyThread::Run() {
  // Any other result, such as the event set by Stop, ends the thread without reporting.
  if (event_->Wait(waitMs_) != ORVIK2::EVENT_TIMEOUT) return 0;
  decision_->owner->OnTimerRunOut(run_);
  return 0;
}
