#include "LibraryLifecycle.h"

#include <ace/Init_ACE.h>
#include <ace/Log_Msg.h>
#include <ace/Reactor.h>
#include <ace/Select_Reactor.h>
#include <ace/Service_Config.h>

#include "ACE_Reactor_Run_Thread.h"
#include "DataExchangeHelper.h"
#include "GrabkitLog.h"
#include "HttpSpeedTest.h"

namespace grabkit {
namespace {
ACE_Reactor_Run_Thread* g_run_thread = nullptr;
}

int library_startup() {
  if (g_run_thread != nullptr) return -1;
  ACE::init();
  // The reactor of every object of the library; it lives until the process ends.
  ACE_Reactor* reactor = new ACE_Reactor(new ACE_Select_Reactor, 0);
  ACE_Reactor::instance(reactor, 0);
  // The default service-configuration file is ignored: ACE would fail without a
  // "svc.conf" in the working folder, and load whatever one there names.
  if (ACE_Service_Config::open("Grabkit", ACE_DEFAULT_LOGGER_KEY, false, true, true) != 0) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<Service_Config::open failed\n"));
    return -1;
  }
  lx::data_exchange_helper_singleton::instance()->load();
  g_run_thread = new ACE_Reactor_Run_Thread;
  const int activated =
      g_run_thread->activate(THR_NEW_LWP | THR_JOINABLE | THR_INHERIT_SCHED, 1, 0, ACE_DEFAULT_THREAD_PRIORITY);
  if (activated == 0) g_run_thread->wait_until_running();
  return activated;
}

int library_cleanup() {
  if (g_run_thread == nullptr) return 0;
  ACE_Reactor::instance()->end_reactor_event_loop();
  if (g_run_thread->wait() != 0) return -1;
  // Nothing on the reactor thread refers to a race any more.
  HttpSpeedTest::free_all();
  return 0;
}

}  // namespace grabkit
