// The race object behind speed_test. Races are not run yet: start_speed_test
// checks its arguments and answers -1, so callers connect their socket themselves.
#pragma once

#include <atomic>

#include "http_download_impl.h"

class HttpSpeedTest final : public speed_test {
 public:
  // A new race object; it lives until the process ends.
  static HttpSpeedTest* create();

  int start_speed_test(N4Config** servers, int count, N4Config* proxy, speed_test_result_fn result,
                       void* user) override;
  int stop_speed_test() override;
  int add_ref() override;
  int release() override;

 private:
  HttpSpeedTest() = default;

  enum State { kRacing = 0, kDecided = 1, kStopped = 2 };
  std::atomic<int> state_{kRacing};
  std::atomic<int> references_{0};
};
