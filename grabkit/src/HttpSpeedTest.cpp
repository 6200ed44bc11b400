#include "HttpSpeedTest.h"

#include <ace/Log_Msg.h>

#include <memory>
#include <mutex>
#include <vector>

#include "GrabkitLog.h"

HttpSpeedTest* HttpSpeedTest::create() {
  // Race objects are never freed; the list keeps them reachable to the end.
  static std::mutex lock;
  static auto* const all = new std::vector<std::unique_ptr<HttpSpeedTest>>;
  std::lock_guard<std::mutex> guard(lock);
  all->emplace_back(new HttpSpeedTest);
  return all->back().get();
}

int HttpSpeedTest::start_speed_test(N4Config** servers, int count, N4Config*, speed_test_result_fn result,
                                    void*) {
  if (servers == nullptr || count <= 0 || result == nullptr) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpSpeedTest::start_speed_test> unacceptable param!\n"));
    return -1;
  }
  ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpSpeedTest::start_speed_test> no race in this build\n"));
  return -1;
}

int HttpSpeedTest::stop_speed_test() {
  state_ = kStopped;
  return 0;
}

int HttpSpeedTest::add_ref() { return references_.fetch_add(1); }

int HttpSpeedTest::release() { return 0; }
