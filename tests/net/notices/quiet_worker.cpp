// The manager's worker of these tests never asks for a notice by itself: the tests
// call slots_ProcessPushmsg when they want the next one.
#include "net/notices/PushmsgMgr.h"

namespace {

const bool kQuietWorker = (CPushmsgMgr::SetWorkerWaits(std::chrono::hours(1), std::chrono::hours(1)), true);

}  // namespace
