// The race object behind speed_test: every start copies the caller's settings
// and posts a race start to the reactor thread (HttpSpeedTestEventHandler), which
// connects every candidate at once; the first through its proxy handshake wins
// and its socket goes to the caller's result callback. Without a winner within
// the race's time-out (6 s) the callback hears "speedtest process timeout"; a
// later winner is still reported.
//
// Where the decision stands is one grabkit::RaceState that changes only through
// change(), under the race lock, which logs the state entered. The lock is
// re-entrant and held while the result callback runs, so that the callback may
// call stop_speed_test() on its own race.
//
// Once decided or stopped, a race closes the candidates still in their proxy
// handshake, and any whose connection stands later: a silent proxy would keep
// them open for good. Race objects live until cleanup() has ended the reactor
// thread: release() frees nothing.
#pragma once

#include <ace/Recursive_Thread_Mutex.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "CandidateConnector.h"
#include "SpeedTestState.h"
#include "http_download_impl.h"

class HttpConnBase;
class HttpSpeedTestEventHandler;

class HttpSpeedTest final : public speed_test {
 public:
  // A new race object that connects through ACE's connector on the library's
  // reactor, or through `connector`.
  static HttpSpeedTest* create();
  static HttpSpeedTest* create(std::unique_ptr<CandidateConnector> connector);
  // Frees every race object, once the reactor thread has ended; the winners'
  // sockets are the callers' and stay open.
  static void free_all();

  ~HttpSpeedTest();

  int start_speed_test(N4Config** servers, int count, N4Config* proxy, speed_test_result_fn result,
                       void* user) override;
  int stop_speed_test() override;
  int add_ref() override;
  int release() override;

  // Reactor thread: a candidate is through its handshake. 0 when it won (its
  // socket went to the caller), -1 when it lost.
  int on_connected(HttpConnBase& candidate);
  // Any thread: no winner yet and not stopped.
  bool racing();
  // Reactor thread: the time-out of a start, `race_ms` after it.
  void timed_out(int64_t race_ms);

 private:
  explicit HttpSpeedTest(std::unique_ptr<CandidateConnector> connector);

  // Once a winner is reported or the race is stopped, the candidates still
  // shaking hands are given up; `on_reactor_thread` says whether that may be done
  // here and now, or must be posted there.
  void end_handshakes(bool on_reactor_thread);
  // The one way the decision changes (lock_ held).
  grabkit::RaceStep change(grabkit::RaceEvent event, const HttpConnBase* candidate = nullptr);

  ACE_Recursive_Thread_Mutex lock_;
  // Under lock_.
  grabkit::RaceState state_ = grabkit::RaceState::kRacing;
  speed_test_result_fn result_ = nullptr;
  void* user_ = nullptr;

  std::atomic<int> references_{0};
  std::mutex runs_lock_;
  std::vector<std::unique_ptr<HttpSpeedTestEventHandler>> runs_;  // under runs_lock_
  std::unique_ptr<CandidateConnector> connector_;
};
