// The stop protocol and the life cycle of CThread and CThreadEx, run for both.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "PollUntil.h"
#include "TestWait.h"
#include "sysprim/CAutoMutex.h"
#include "sysprim/CEvent.h"
#include "sysprim/CThread.h"
#include "sysprim/CThreadEx.h"
#include "sysprim/SysTime.h"

using namespace ORVIK2;
using sysprim_test::ElapsedMs;
using sysprim_test::ScaledMs;
using sysprim_test::WaitUntil;

namespace {

enum class Body {
  Cooperative,       // polls IsTerminated
  WaitsForSignal,    // waits on an event that its Signal override sets
  IgnoresStopInWait, // waits without limit on an event nobody sets
  IgnoresStopInTimedWait,
  IgnoresStopInSleep,
  ReturnsAtOnce,
  CannotBeCancelled, // cancellation disabled, waits for the test's word
};

// Set when Run's frame is left in any way, also by a cancelled thread unwinding.
struct FrameExit {
  std::atomic<bool>& left;
  ~FrameExit() { left = true; }
};

template <class Base>
class Worker : public Base {
 public:
  explicit Worker(Body initial, CThreadMutex* heldInRun = nullptr) : body(initial), m_heldInRun(heldInRun) {}
  ~Worker() override { this->Stop(-1); }

  void Signal() override {
    if (body == Body::WaitsForSignal) m_wake.Set();
  }

  int32_t Run() override {
    ++runs;
    FrameExit exit{leftRun};
    std::unique_ptr<CAutoMutex> hold;
    if (m_heldInRun != nullptr) hold.reset(new CAutoMutex(m_heldInRun));
    switch (body.load()) {
      case Body::Cooperative:
        while (!this->IsTerminated()) {
          this->IncreaseLoops();
          SleepX(1);
        }
        break;
      case Body::WaitsForSignal:
        m_wake.Wait(-1);
        break;
      case Body::IgnoresStopInWait:
        m_never.Wait(-1);
        break;
      case Body::IgnoresStopInTimedWait:
        m_never.Wait(600000);
        break;
      case Body::IgnoresStopInSleep:
        SleepX(600000);
        break;
      case Body::ReturnsAtOnce:
        break;
      case Body::CannotBeCancelled:
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
        while (!release) SleepX(1);
        break;
    }
    returned = true;
    return 7;
  }

  std::atomic<Body> body;
  std::atomic<int> runs{0};
  std::atomic<bool> leftRun{false};
  std::atomic<bool> returned{false};
  std::atomic<bool> release{false};

 private:
  CThreadMutex* m_heldInRun;
  CEvent m_wake;
  CEvent m_never;
};

template <class Base>
void ExpectIdle(Worker<Base>& worker) {
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_FALSE(worker.IsTerminated());
  EXPECT_EQ(worker.GetId(), nullptr);
}

// Whether another thread gets `mutex` within the limit (it is left trying if not).
bool OthersCanTake(CThreadMutex& mutex, int limitMs) {
  auto taken = std::make_shared<std::atomic<bool>>(false);
  std::thread([&mutex, taken] {
    CAutoMutex hold(&mutex);
    *taken = true;
  }).detach();
  return WaitUntil([&] { return taken->load(); }, limitMs);
}

template <class Base>
class ThreadTest : public ::testing::Test {};

using ThreadClasses = ::testing::Types<CThread, CThreadEx>;
class ThreadClassNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same<T, CThread>::value ? "CThread" : "CThreadEx";
  }
};
TYPED_TEST_SUITE(ThreadTest, ThreadClasses, ThreadClassNames);

struct StopCase {
  const char* name;
  Body body;
  int limitMs;  // for Stop; -1 without limit (before scaling)
  bool forced;  // Run is ended by force after the limit
};

const StopCase kStopCases[] = {
    {"cooperative Run", Body::Cooperative, -1, false},
    {"Signal override wakes Run", Body::WaitsForSignal, -1, false},
    {"cooperative Run, limit not reached", Body::Cooperative, 60000, false},
    {"Run in a wait without limit", Body::IgnoresStopInWait, 100, true},
    {"Run in a timed wait", Body::IgnoresStopInTimedWait, 100, true},
    {"Run in a sleep", Body::IgnoresStopInSleep, 100, true},
};

TYPED_TEST(ThreadTest, StopProtocolCases) {
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(c.name);
    CThreadMutex heldInRun;
    Worker<TypeParam> worker(c.body, &heldInRun);
    ASSERT_EQ(worker.Start(), 0);
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_NE(worker.GetId(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return worker.runs == 1; }, 10000));

    const int limit = c.limitMs < 0 ? -1 : ScaledMs(c.limitMs);
    const auto start = std::chrono::steady_clock::now();
    worker.Stop(limit);
    const double took = ElapsedMs(start);

    EXPECT_TRUE(worker.leftRun) << "Stop returned before Run's frame was left";
    EXPECT_EQ(worker.returned.load(), !c.forced);
    if (c.forced) {
      EXPECT_GE(took, limit - 1);
      EXPECT_LT(took, limit + NativeThread::kCancelGraceMs);
      EXPECT_TRUE(OthersCanTake(heldInRun, 10000)) << "the scoped lock of the ended Run is still held";
    }
    ExpectIdle(worker);

    // The object starts a new thread afterwards.
    worker.body = Body::Cooperative;
    ASSERT_EQ(worker.Start(), 0);
    ASSERT_TRUE(WaitUntil([&] { return worker.runs == 2; }, 10000));
    worker.Stop(-1);
    ExpectIdle(worker);
  }
}

TYPED_TEST(ThreadTest, RunThatReturnsByItselfLeavesTheObjectIdle) {
  Worker<TypeParam> worker(Body::ReturnsAtOnce);
  for (int round = 0; round < 100; ++round) {
    ASSERT_EQ(worker.Start(), 0);
    ASSERT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }, 10000)) << "round " << round;
    EXPECT_EQ(worker.runs, round + 1);
  }
  const auto start = std::chrono::steady_clock::now();
  worker.Stop(-1);
  EXPECT_LT(ElapsedMs(start), ScaledMs(5000));
  ExpectIdle(worker);
}

TYPED_TEST(ThreadTest, StartWhileRunningAnswersOne) {
  Worker<TypeParam> worker(Body::Cooperative);
  ASSERT_EQ(worker.Start(), 0);
  void* const id = worker.GetId();
  EXPECT_EQ(worker.Start(), 1);
  EXPECT_EQ(worker.GetId(), id);
  worker.Stop(-1);
  EXPECT_EQ(worker.runs, 1);
}

TYPED_TEST(ThreadTest, StopOnAnIdleObjectReturnsAtOnce) {
  Worker<TypeParam> worker(Body::Cooperative);
  const auto start = std::chrono::steady_clock::now();
  worker.Stop(-1);
  worker.Stop(100);
  EXPECT_LT(ElapsedMs(start), ScaledMs(5000));
  ExpectIdle(worker);
  EXPECT_EQ(worker.runs, 0);
}

// Start, Stop at once, destroy: Run always runs and is always waited for, whether
// it polls, wakes through Signal, or the subclass's destructor does the stopping.
TYPED_TEST(ThreadTest, ThousandRoundsOfStartStopDestroy) {
  for (int round = 0; round < 1000; ++round) {
    auto worker = std::make_unique<Worker<TypeParam>>(round % 2 == 0 ? Body::Cooperative : Body::WaitsForSignal);
    ASSERT_EQ(worker->Start(), 0) << "round " << round;
    if (round % 4 < 2) worker->Stop(-1);
    worker.reset();
  }
}

TYPED_TEST(ThreadTest, StopRightAfterStartWaitsForRun) {
  for (int round = 0; round < 200; ++round) {
    Worker<TypeParam> worker(round % 2 == 0 ? Body::Cooperative : Body::WaitsForSignal);
    ASSERT_EQ(worker.Start(), 0);
    worker.Stop(-1);
    ASSERT_EQ(worker.runs, 1) << "round " << round;
    ASSERT_TRUE(worker.returned) << "round " << round;
  }
}

TYPED_TEST(ThreadTest, ConcurrentStopsJoinOnceAndBothWait) {
  for (int round = 0; round < 200; ++round) {
    Worker<TypeParam> worker(Body::Cooperative);
    ASSERT_EQ(worker.Start(), 0);
    std::atomic<int> ready{0};
    std::atomic<int> sawRunEnded{0};
    auto stopper = [&] {
      ++ready;
      // Neither stops before the other is there to stop too.
      EXPECT_TRUE(testwait::PollUntil([&] { return ready >= 2; }, std::chrono::seconds(20),
                                      [] { std::this_thread::yield(); }));
      worker.Stop(-1);
      if (worker.leftRun) ++sawRunEnded;
    };
    std::thread first(stopper);
    std::thread second(stopper);
    first.join();
    second.join();
    ASSERT_EQ(sawRunEnded, 2) << "round " << round;
    ExpectIdle(worker);
  }
}

TYPED_TEST(ThreadTest, IsActiveReportsProgressSinceTheLastCall) {
  Worker<TypeParam> worker(Body::Cooperative);
  EXPECT_FALSE(worker.IsActive());
  worker.IncreaseLoops();
  worker.IncreaseLoops();
  EXPECT_TRUE(worker.IsActive());
  EXPECT_FALSE(worker.IsActive());
  EXPECT_EQ(worker.GetLoops(), 2u);

  ASSERT_EQ(worker.Start(), 0);
  EXPECT_TRUE(WaitUntil([&] { return worker.IsActive(); }, 10000));
  worker.Stop(-1);
  worker.IsActive();
  EXPECT_FALSE(worker.IsActive());
}

// A thread that ignores the cancellation as well is given up: detached and
// reported, the object idle. It lives on, so the object must too.
TYPED_TEST(ThreadTest, ThreadThatCannotBeEndedIsDetachedAndReported) {
  static auto* worker = new Worker<TypeParam>(Body::CannotBeCancelled);
  ASSERT_EQ(worker->Start(), 0);
  ASSERT_TRUE(WaitUntil([&] { return worker->runs == 1; }, 10000));

  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  worker->Stop(ScaledMs(50));
  const double took = ElapsedMs(start);
  const std::string report = ::testing::internal::GetCapturedStderr();

  EXPECT_GE(took, ScaledMs(50) + NativeThread::kCancelGraceMs - 1);
  EXPECT_NE(report.find("did not end when cancelled"), std::string::npos) << report;
  EXPECT_FALSE(worker->IsRunning());
  EXPECT_EQ(worker->GetId(), nullptr);
  // Its last steps would mark a new thread ended: none starts while it runs.
  EXPECT_NE(worker->Start(), 0);
  EXPECT_EQ(worker->runs, 1);
  worker->release = true;
  EXPECT_TRUE(WaitUntil([&] { return worker->returned.load(); }, 10000));

  // Once it has ended, a new one starts, runs and is waited for.
  worker->returned = false;
  EXPECT_TRUE(WaitUntil([&] { return worker->Start() == 0; }, 10000));
  EXPECT_TRUE(WaitUntil([&] { return worker->returned.load(); }, 10000));
  worker->Stop(-1);
  EXPECT_EQ(worker->runs, 2);
  EXPECT_FALSE(worker->IsRunning());
}

}  // namespace
