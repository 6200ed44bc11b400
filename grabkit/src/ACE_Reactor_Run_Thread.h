// The library's one reactor thread: owns the process-wide reactor and runs its
// event loop until cleanup() ends it.
#pragma once

#include <ace/Task.h>

class ACE_Reactor_Run_Thread : public ACE_Task_Base {
 public:
  int svc() override;
};
