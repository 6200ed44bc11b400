/*
 * Tests CNamedEvent, a manual-reset event that objects share by name, across threads and
 * processes, or that a forked child shares when it has no name. Each test calls Init, Set, Reset,
 * Wait and Close and checks their integer answers. Init answers 0 for an event it made, 1 for one
 * it opened and -1 when it refuses. Wait answers 0 when the event is signalled and 1 on time-out.
 * Without an event, Wait, Set and Reset answer -2 and Close answers -1. Cross-process cases use
 * ChildProcess, InChild and TestWait helpers, and UniqueName keeps the events of different runs
 * apart.
 */
#include "sysprim/CNamedEvent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TestWait.h"

using namespace ORVIK2;
using sysprim_test::ChildProcess;
using sysprim_test::InChild;
using sysprim_test::Sleep;
using sysprim_test::UniqueName;

namespace {

// The answers of Wait as these tests compare them; the other answer checked is -2, for an object
// that holds no event.
constexpr int kSignalled = 0;
constexpr int kTimedOut = 1;

// Set on one object is seen by Wait on the other, which keeps answering 0 until
// Reset: manual reset, one state for every holder.
TEST(CNamedEventTest, HoldersOfOneNameShareItsState) {
  const std::string name = UniqueName("shared");
  CNamedEvent first;
  CNamedEvent second;
  ASSERT_EQ(first.Init(name.c_str(), false), 0);
  ASSERT_EQ(second.Init(name.c_str(), true), 1) << "opened; its initial state has no effect";
  // Wait(0) polls without blocking; Wait(30) blocks up to 30 ms and still times out, because the
  // event was made unsignalled.
  EXPECT_EQ(second.Wait(0), kTimedOut);
  EXPECT_EQ(second.Wait(30), kTimedOut);

  EXPECT_EQ(first.Set(), 0);
  EXPECT_EQ(first.Set(), 0);
  // Manual reset: no Wait consumes the signal, so every poll keeps answering 0 and Wait(-1), which
  // has no limit, returns at once.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(second.Wait(0), kSignalled);
  EXPECT_EQ(second.Wait(-1), kSignalled);
  EXPECT_EQ(first.Wait(30), kSignalled);

  EXPECT_EQ(second.Reset(), 0);
  EXPECT_EQ(first.Wait(0), kTimedOut);
  EXPECT_EQ(second.Wait(0), kTimedOut);
}

TEST(CNamedEventTest, InitialStateOfANewEvent) {
  // Runs once unnamed (nullptr) and once named; both must start in the state Init asks for.
  for (const char* name : {static_cast<const char*>(nullptr), "initial"}) {
    SCOPED_TRACE(name != nullptr ? "named" : "unnamed");
    const std::string unique = name != nullptr ? UniqueName(name) : std::string();
    CNamedEvent event;
    ASSERT_EQ(event.Init(name != nullptr ? unique.c_str() : nullptr, true), 0);
    EXPECT_EQ(event.Wait(0), kSignalled);
    // Answering 0 rather than 1 shows the earlier event of this object was released before the
    // name was opened again.
    ASSERT_EQ(event.Init(name != nullptr ? unique.c_str() : nullptr, false), 0) << "the old one let go first";
    EXPECT_EQ(event.Wait(0), kTimedOut);
  }
}

TEST(CNamedEventTest, WithoutAnEvent) {
  const std::string name = UniqueName("open-to-all");
  // The shared-memory name this test expects Init to use for the name, so that an object can be
  // planted there first.
  const std::string object = "/sysprim-event." + std::to_string(geteuid()) + "." + name;
  const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // Mode 0666 opens the planted object to every user; Init must refuse it rather than use it.
  ASSERT_EQ(fchmod(fd, 0666), 0);
  close(fd);

  // An object never initialised and one whose Init was refused must answer alike to every call.
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused by Init" : "never made");
    CNamedEvent event;
    if (refused) {
      EXPECT_EQ(event.Init(name.c_str(), true), -1) << "an event that others may open";
    }
    EXPECT_EQ(event.Wait(0), -2);
    EXPECT_EQ(event.Wait(-1), -2);
    EXPECT_EQ(event.Set(), -2);
    EXPECT_EQ(event.Reset(), -2);
    EXPECT_EQ(event.Close(), -1);
  }
  // Removes the planted object, so the same name can then be made anew with mode bits Init
  // accepts.
  shm_unlink(object.c_str());

  CNamedEvent event;
  ASSERT_EQ(event.Init(name.c_str(), false), 0);
  EXPECT_EQ(event.Close(), 0);
  // A second Close has nothing left to close.
  EXPECT_EQ(event.Close(), -1);
  EXPECT_EQ(event.Set(), -2);
}

// Set in one process releases every waiter in the others.
TEST(CNamedEventTest, SetInOneProcessReleasesWaitersInOthers) {
  const std::string name = UniqueName("cross");
  CNamedEvent event;
  ASSERT_EQ(event.Init(name.c_str(), false), 0);
  std::vector<std::unique_ptr<ChildProcess>> waiters;
  // One waiter without a limit and one with 600000 ms, so that one Set releases both the unbounded
  // and the timed wait.
  for (const int limit : {-1, 600000}) {
    waiters.push_back(std::make_unique<ChildProcess>([&, limit](ChildProcess::Link& link) {
      CNamedEvent own;
      // 1 means opened, not made; exit code 10 tells the parent that the child got an event of its
      // own.
      if (own.Init(name.c_str(), false) != 1) return 10;
      link.Tell('r');
      return own.Wait(limit);
    }));
  }
  for (auto& waiter : waiters) {
    ASSERT_EQ(waiter->Hear(), 'r');
    // The child must be asleep on a condition before Set, so the test sees a real waiter released
    // and not a later poll.
    ASSERT_TRUE(sysprim_test::WaitUntilSleeping(waiter->Pid(), waiter->Pid(), Sleep::OnCondition, 20000));
  }
  EXPECT_EQ(event.Set(), 0);
  for (auto& waiter : waiters) EXPECT_EQ(waiter->Wait(), kSignalled);

  // And the other way: a child's Set is seen here.
  ASSERT_EQ(event.Reset(), 0);
  EXPECT_EQ(InChild([&] {
              CNamedEvent own;
              return own.Init(name.c_str(), false) == 1 ? own.Set() : 10;
            }),
            0);
  EXPECT_EQ(event.Wait(0), kSignalled);
}

TEST(CNamedEventTest, UnnamedEventIsSharedWithForkedChildren) {
  CNamedEvent event;
  ASSERT_EQ(event.Init(nullptr, false), 0);
  // The forked child inherits the unnamed event, and its Set must be seen by the parent.
  EXPECT_EQ(InChild([&] { return event.Set(); }), 0);
  EXPECT_EQ(event.Wait(0), kSignalled);
}

// A waiter that slept through a Set and the Reset right after it still learns
// of the Set.
TEST(CNamedEventTest, SetThenResetReleasesTheWaitersOfThatMoment) {
  CNamedEvent event;
  ASSERT_EQ(event.Init(UniqueName("pulse").c_str(), false), 0);
  std::atomic<pid_t> tid{0};
  std::atomic<int> answer{-100};
  std::thread waiter([&] {
    tid = sysprim_test::CurrentTid();
    answer = event.Wait(600000);
  });
  ASSERT_TRUE(sysprim_test::WaitUntil([&] { return tid != 0; }, 20000));
  // The Set-then-Reset pulse only proves something to a waiter already asleep; one that entered
  // Wait after the Reset would block for its full 600000 ms.
  ASSERT_TRUE(sysprim_test::WaitUntilSleeping(tid, Sleep::OnCondition, 20000));
  EXPECT_EQ(event.Set(), 0);
  EXPECT_EQ(event.Reset(), 0);
  waiter.join();
  EXPECT_EQ(answer, kSignalled);
  // The pulse leaves the event unsignalled.
  EXPECT_EQ(event.Wait(0), kTimedOut);
}

// The event goes away with its last holder, also a killed one: the next Init
// makes it anew, in the state it asks for.
TEST(CNamedEventTest, EventVanishesWithItsLastHolder) {
  const std::string name = UniqueName("vanishing");
  {
    CNamedEvent first;
    CNamedEvent second;
    ASSERT_EQ(first.Init(name.c_str(), true), 0);
    ASSERT_EQ(second.Init(name.c_str(), false), 1);
    // Closing one holder leaves the event alive while the second object still holds it.
    first.Close();
    CNamedEvent third;
    EXPECT_EQ(third.Init(name.c_str(), false), 1) << "the second still holds it";
    // Still signalled by the true state of the first Init, which the second object's false did not
    // change.
    EXPECT_EQ(third.Wait(0), kSignalled);
  }
  ChildProcess holder([&](ChildProcess::Link& link) {
    CNamedEvent own;
    link.Tell(own.Init(name.c_str(), true) == 0 ? 'y' : 'n');
    // pause keeps the child holding the event until Kill, so it never closes it itself.
    pause();
    return 0;
  });
  ASSERT_EQ(holder.Hear(), 'y');
  holder.Kill();
  CNamedEvent next;
  // The killed child was the last holder, so Init answers 0 (made) and the requested false state
  // applies.
  EXPECT_EQ(next.Init(name.c_str(), false), 0);
  EXPECT_EQ(next.Wait(0), kTimedOut);
}

}  // namespace
