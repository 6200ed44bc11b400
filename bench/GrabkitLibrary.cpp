#include "GrabkitLibrary.h"

#include <ace/Log_Msg.h>
#include <ace/Log_Priority.h>

#include "http_download_impl.h"

namespace {

const u_long kFailures = LM_WARNING | LM_ERROR | LM_CRITICAL | LM_ALERT | LM_EMERGENCY;

}  // namespace

GrabkitLibrary::GrabkitLibrary(Log log, const std::string& log_file) {
  // The ostream is per thread: set before startup, the reactor thread inherits it.
  if (log == Log::kAllToFile) {
    file_ = std::make_unique<std::ofstream>(log_file, std::ios::out | std::ios::trunc);
    ACE_LOG_MSG->msg_ostream(file_.get(), false);
  }
  startup_result_ = startup();
  // Flags and the process-wide priority mask hold for every thread; startup has
  // opened the log facility, so they are set after it.
  if (file_) {
    ACE_LOG_MSG->set_flags(ACE_Log_Msg::OSTREAM);
    ACE_LOG_MSG->clr_flags(ACE_Log_Msg::STDERR);
  }
  if (log == Log::kErrorsToStderr) ACE_LOG_MSG->priority_mask(kFailures, ACE_Log_Msg::PROCESS);
}

void GrabkitLibrary::end_reactor() {
  if (startup_result_ != 0 || ended_) return;
  ended_ = true;
  cleanup();
}

// cleanup() is not called here, as the program never calls it: the process simply
// ends. (Called right after startup(), it would race with the reactor thread's
// first test of ACE's deactivated flag.) Only the log goes back to stderr, so
// that nothing writes into the closed file.
GrabkitLibrary::~GrabkitLibrary() {
  if (file_) {
    ACE_LOG_MSG->clr_flags(ACE_Log_Msg::OSTREAM);
    ACE_LOG_MSG->set_flags(ACE_Log_Msg::STDERR);
    ACE_LOG_MSG->msg_ostream(nullptr, false);
  }
}
