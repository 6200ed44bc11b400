/*
 * Keeps every race object in a process-wide list until free_all(), and runs the race decision.
 * Each start builds a run handler from a copy of the plan and posts it to the reactor; candidates
 * report through on_connected(), the time-out through timed_out(), and the caller's stop through
 * stop_speed_test(). Every change of the decision goes through change() under lock_, and the
 * result callback runs with lock_ held. Runs are kept in runs_ under their own mutex, and
 * end_handshakes() works on a snapshot of them taken without lock_.
 */
#include "HttpSpeedTest.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Reactor.h>

#include "GrabkitLog.h"
#include "HttpConnBase.h"
#include "HttpSpeedTestEventHandler.h"
#include "SpeedTestPlan.h"

namespace {

using Guard = ACE_Guard<ACE_Recursive_Thread_Mutex>;

// Every race object of the process, until cleanup().
std::mutex& races_lock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::unique_ptr<HttpSpeedTest>>& races() {
  // The list is allocated and never deleted, so it is not destroyed with the other statics.
  static auto* const all = new std::vector<std::unique_ptr<HttpSpeedTest>>;
  return *all;
}

}  // namespace

HttpSpeedTest* HttpSpeedTest::create() { return create(make_reactor_connector(ACE_Reactor::instance())); }

HttpSpeedTest* HttpSpeedTest::create(std::unique_ptr<CandidateConnector> connector) {
  std::lock_guard<std::mutex> guard(races_lock());
  races().emplace_back(new HttpSpeedTest(std::move(connector)));
  return races().back().get();
}

void HttpSpeedTest::free_all() {
  // The list is swapped out under the lock; the objects are destroyed when `ending` goes out of
  // scope, after the lock is released.
  std::vector<std::unique_ptr<HttpSpeedTest>> ending;
  {
    std::lock_guard<std::mutex> guard(races_lock());
    ending.swap(races());
  }
}

HttpSpeedTest::HttpSpeedTest(std::unique_ptr<CandidateConnector> connector) : connector_(std::move(connector)) {}

HttpSpeedTest::~HttpSpeedTest() {
  // Connections still under way first: cancelling them reaches their handlers,
  // which the runs own.
  connector_.reset();
}

int HttpSpeedTest::start_speed_test(N4Config** servers, int count, N4Config* proxy, speed_test_result_fn result,
                                    void* user) {
  if (servers == nullptr || count <= 0 || result == nullptr) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpSpeedTest::start_speed_test> unacceptable param!\n"));
    return -1;
  }
  // The caller may free its configurations as soon as this returns.
  auto run = std::make_unique<HttpSpeedTestEventHandler>(
      ACE_Reactor::instance(), this, grabkit::read_speed_test_plan(servers, count, proxy), connector_.get());
  {
    // Each start replaces the callback and its user value, so the latest start's callback hears
    // the result.
    Guard guard(lock_);
    result_ = result;
    user_ = user;
  }
  add_ref();
  HttpSpeedTestEventHandler* const posted = run.get();
  {
    std::lock_guard<std::mutex> guard(runs_lock_);
    runs_.push_back(std::move(run));
  }
  // EXCEPT_MASK makes the reactor thread call handle_exception() on the run, which starts its
  // candidates; notify()'s result is the start's result.
  return ACE_Reactor::instance()->notify(posted, ACE_Event_Handler::EXCEPT_MASK);
}

int HttpSpeedTest::stop_speed_test() {
  {
    Guard guard(lock_);
    change(grabkit::RaceEvent::kStop);
  }
  // Called without lock_ and from the caller's thread, so the give-up is posted to the reactor
  // thread.
  end_handshakes(false);
  return 0;
}

int HttpSpeedTest::add_ref() { return references_.fetch_add(1); }

int HttpSpeedTest::release() { return 0; }

bool HttpSpeedTest::racing() {
  Guard guard(lock_);
  return state_ == grabkit::RaceState::kRacing;
}

int HttpSpeedTest::on_connected(HttpConnBase& candidate) {
  {
    Guard guard(lock_);
    // Only the step that reports a winner calls back; every later candidate gets -1. The winner's
    // socket, address and port go out with error 0.
    if (!change(grabkit::RaceEvent::kWinner, &candidate).report) return -1;
    result_(static_cast<int>(candidate.get_handle()), candidate.ip(), candidate.port(), 0, nullptr, user_);
  }
  end_handshakes(true);
  return 0;
}

void HttpSpeedTest::end_handshakes(bool on_reactor_thread) {
  std::vector<HttpSpeedTestEventHandler*> runs;
  {
    std::lock_guard<std::mutex> guard(runs_lock_);
    // Pointers are copied and runs_lock_ released before any run is called, so no run's code runs
    // under runs_lock_.
    for (const auto& run : runs_) runs.push_back(run.get());
  }
  for (HttpSpeedTestEventHandler* run : runs) {
    if (on_reactor_thread) {
      run->end_handshakes();
    } else {
      // Without waiting: at worst the handshakes run to their end.
      ACE_Time_Value no_wait = ACE_Time_Value::zero;
      // READ_MASK makes the reactor thread call handle_input() on the run, which gives up its
      // handshakes; the zero wait keeps this thread from blocking on a full notification queue.
      run->reactor()->notify(run, ACE_Event_Handler::READ_MASK, &no_wait);
    }
  }
}

void HttpSpeedTest::timed_out(int64_t race_ms) {
  ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpSpeedTest::handle_timeout> speed not finished in %d s\n",
             static_cast<int>((race_ms + 999) / 1000)));
  Guard guard(lock_);
  if (change(grabkit::RaceEvent::kTimeOut).report) result_(-1, "", 0, -1, "speedtest process timeout", user_);
}

grabkit::RaceStep HttpSpeedTest::change(grabkit::RaceEvent event, const HttpConnBase* candidate) {
  const grabkit::RaceState from = state_;
  const grabkit::RaceStep step = grabkit::next_race_step(from, event);
  // The new state is stored before the logging, and a time-out is logged even when it changes
  // nothing.
  state_ = step.to;
  if (candidate != nullptr) {
    ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "<HttpSpeedTest> %@ candidate %d %s:%d %s\n", this, candidate->index(),
               candidate->ip().c_str(), candidate->port(), step.report ? "won" : "lost"));
  }
  if (event == grabkit::RaceEvent::kTimeOut) {
    ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "<HttpSpeedTest> %@ time-out while %s\n", this, grabkit::race_state_name(from)));
  } else if (step.to != from) {
    ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "<HttpSpeedTest> %@ %s -> %s on %s\n", this, grabkit::race_state_name(from),
               grabkit::race_state_name(step.to), grabkit::race_event_name(event)));
  }
  return step;
}
