#include "ACE_Reactor_Run_Thread.h"

#include <ace/Log_Msg.h>
#include <ace/Reactor.h>
#include <ace/Thread.h>

#include "GrabkitLog.h"
#include "altstack/ScopedAltStack.h"

int ACE_Reactor_Run_Thread::svc() {
  // Callbacks into the program run here: its crash handler needs a stack to run on
  // when one of them overflows this thread's own.
  const altstack::ScopedAltStack signalStack;
  ACE_Reactor* reactor = ACE_Reactor::instance();
  reactor->owner(ACE_Thread::self());
  running_.set_value();
  if (reactor->run_reactor_event_loop() == -1) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "run_reactor_event_loop return\n"));
  }
  return 0;
}
