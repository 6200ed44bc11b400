// The library's one reactor thread: owns the process-wide reactor and runs its
// event loop until cleanup() ends it.
#pragma once

#include <ace/Task.h>

#include <future>

class ACE_Reactor_Run_Thread : public ACE_Task_Base {
 public:
  int svc() override;
  // Waits until the thread runs: ACE finishes setting a new thread up only then,
  // and a process that ends before would tear ACE down under it.
  void wait_until_running() { running_.get_future().wait(); }

 private:
  std::promise<void> running_;
};
