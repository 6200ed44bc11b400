/*
 * Tests CProcessMutex, a recursive mutex shared by name between processes through a shared-memory
 * object, or shared with forked children when it has no name. The checks cover the answers of
 * Acquire, TryAcquire and Release. They also check that an owner process or thread which ends
 * without Release leaves the mutex acquirable. Further checks cover the object vanishing with its
 * last holder, Init giving up an earlier name, and the refusal of an object open to others.
 * Helpers run TryAcquire in a forked child or on a second thread, so each answer is seen from
 * outside the owner.
 */
#include "sysprim/CProcessMutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "TestWait.h"

using namespace ORVIK2;
using sysprim_test::ChildProcess;
using sysprim_test::InChild;
using sysprim_test::Sleep;
using sysprim_test::UniqueName;

namespace {

std::string ObjectPath(const std::string& name) {
  // The path under /dev/shm where the test expects the object for this name; the part after
  // /dev/shm is its shm_open name.
  return "/dev/shm/sysprim-mutex." + std::to_string(geteuid()) + "." + name;
}

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// What TryAcquire answers in a process of its own, on an object of its own.
int TryAcquireElsewhere(const std::string& name) {
  // The child builds an object of its own for the name, and InChild hands back what TryAcquire
  // answered there.
  return InChild([&] {
    CProcessMutex mutex(name.c_str());
    return mutex.TryAcquire();
  });
}

// What TryAcquire answers on another thread of this process.
int TryAcquireOnAnotherThread(CProcessMutex& mutex, bool release = true) {
  int answer = -100;
  std::thread other([&] {
    answer = mutex.TryAcquire();
    // Releases only when asked, so a caller can pass false to leave a hold behind.
    if (answer == 0 && release) mutex.Release();
  });
  other.join();
  return answer;
}

// An owner process that ends without Release leaves the mutex to the next
// Acquire, which answers 0 and owns it like any other owner.
TEST(CProcessMutexTest, OwnerProcessThatEndsLeavesItAcquirable) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "owner killed" : "owner exits");
    const std::string name = UniqueName(killed ? "killed-owner" : "exiting-owner");
    {
      CProcessMutex mine(name.c_str());
      ChildProcess owner([&](ChildProcess::Link& link) {
        CProcessMutex theirs(name.c_str());
        link.Tell(theirs.Acquire() == 0 ? 'o' : 'n');
        // When killed is set the child blocks in pause until Kill, so it never releases and never
        // exits on its own.
        if (killed) pause();
        link.Hear();
        return 0;
      });
      ASSERT_EQ(owner.Hear(), 'o');
      EXPECT_EQ(mine.TryAcquire(), SYSPRIM_WAIT_TIMEOUT);
      EXPECT_EQ(TryAcquireElsewhere(name), ETIMEDOUT);
      if (killed) {
        owner.Kill();
      } else {
        owner.Tell('x');
        EXPECT_EQ(owner.Wait(), 0);
      }

      // 0 despite the previous owner never calling Release.
      EXPECT_EQ(mine.Acquire(), 0);
      EXPECT_EQ(TryAcquireElsewhere(name), SYSPRIM_WAIT_TIMEOUT) << "owned by this process now";
      EXPECT_EQ(mine.Release(), 1);
      EXPECT_EQ(TryAcquireElsewhere(name), 0);
    }
    EXPECT_FALSE(Exists(ObjectPath(name))) << "gone with its last holder";
  }
}

TEST(CProcessMutexTest, AcquireWaitsForTheOwnerInAnotherProcess) {
  const std::string name = UniqueName("waiting");
  CProcessMutex mine(name.c_str());
  ASSERT_EQ(mine.Acquire(), 0);
  ChildProcess waiter([&](ChildProcess::Link& link) {
    CProcessMutex theirs(name.c_str());
    link.Tell('r');
    if (theirs.Acquire() != 0) return 1;
    return theirs.Release() == 1 ? 0 : 2;
  });
  ASSERT_EQ(waiter.Hear(), 'r');
  // The waiter must be asleep on the lock, so that Release truly wakes a blocked Acquire.
  ASSERT_TRUE(sysprim_test::WaitUntilSleeping(waiter.Pid(), waiter.Pid(), Sleep::OnLock, 20000));
  EXPECT_EQ(mine.Release(), 1);
  EXPECT_EQ(waiter.Wait(), 0);
}

TEST(CProcessMutexTest, RecursiveForItsOwnerThread) {
  CProcessMutex mutex(UniqueName("recursive").c_str());
  ASSERT_EQ(mutex.Acquire(), 0);
  // Same thread, second hold: the count is now 2, and the Release below leaves one hold.
  ASSERT_EQ(mutex.TryAcquire(), 0);
  EXPECT_EQ(TryAcquireOnAnotherThread(mutex), SYSPRIM_WAIT_TIMEOUT);
  EXPECT_EQ(mutex.Release(), 1);
  EXPECT_EQ(TryAcquireOnAnotherThread(mutex), SYSPRIM_WAIT_TIMEOUT) << "held once more";

  int foreignRelease = -100;
  // A thread that does not own the mutex gets 0 from Release and changes nothing.
  std::thread other([&] { foreignRelease = mutex.Release(); });
  other.join();
  EXPECT_EQ(foreignRelease, 0) << "only the owner releases";

  EXPECT_EQ(mutex.Release(), 1);
  EXPECT_EQ(mutex.Release(), 0) << "no hold left";
  EXPECT_EQ(TryAcquireOnAnotherThread(mutex), 0);
}

// A thread that ends owning the mutex abandons it, also when the object it took
// it through is gone by then.
TEST(CProcessMutexTest, ThreadThatEndsOwningItAbandonsIt) {
  for (const bool objectGone : {false, true}) {
    SCOPED_TRACE(objectGone ? "through an object destroyed while owned" : "through a shared object");
    const std::string name = UniqueName(objectGone ? "abandoned-gone" : "abandoned");
    CProcessMutex mutex(name.c_str());
    std::thread owner([&] {
      if (objectGone) {
        // own is destroyed at the end of this block while still owning the mutex.
        CProcessMutex own(name.c_str());
        own.Acquire();
      } else {
        mutex.Acquire();
      }
    });
    owner.join();
    // Retries for up to 20000 ms until the abandoned mutex can be taken.
    ASSERT_TRUE(sysprim_test::WaitUntil([&] { return mutex.TryAcquire() == 0; }, 20000));
    EXPECT_EQ(mutex.Release(), 1);
    EXPECT_EQ(mutex.Acquire(), 0);
    EXPECT_EQ(mutex.Release(), 1);
  }
}

TEST(CProcessMutexTest, UnnamedMutexIsSharedWithForkedChildren) {
  // Both nullptr and an empty name give an unnamed mutex.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    CProcessMutex mutex;
    ASSERT_EQ(mutex.Init(name), 0);
    ASSERT_EQ(mutex.Acquire(), 0);
    // The child sees the parent's hold through the shared mutex inherited by fork.
    EXPECT_EQ(InChild([&] { return mutex.TryAcquire(); }), ETIMEDOUT);
    EXPECT_EQ(mutex.Release(), 1);
    EXPECT_EQ(InChild([&] { return mutex.TryAcquire(); }), 0);
  }
}

TEST(CProcessMutexTest, InitLetsGoOfTheMutexHeld) {
  const std::string first = UniqueName("first");
  const std::string second = UniqueName("second");
  CProcessMutex mutex(first.c_str());
  ASSERT_TRUE(Exists(ObjectPath(first)));
  EXPECT_EQ(mutex.Init(second.c_str()), 0);
  // This object was the only holder of the first name, so Init removed its object.
  EXPECT_FALSE(Exists(ObjectPath(first)));
  EXPECT_TRUE(Exists(ObjectPath(second)));
}

TEST(CProcessMutexTest, MutexOpenToOthersIsRefused) {
  const std::string name = UniqueName("open-to-all");
  const std::string object = ObjectPath(name).substr(strlen("/dev/shm"));
  const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // Mode 0644 lets other users read the object, so Init must not use it.
  ASSERT_EQ(fchmod(fd, 0644), 0);
  close(fd);

  CProcessMutex mutex;
  // After the refusal the object holds no mutex, so TryAcquire also answers -1, and the planted
  // object is left in place.
  EXPECT_EQ(mutex.Init(name.c_str()), -1);
  EXPECT_EQ(mutex.TryAcquire(), -1);
  EXPECT_TRUE(Exists(ObjectPath(name)));
  shm_unlink(object.c_str());
}

TEST(CProcessMutexDeathTest, AcquireOrReleaseWithoutAMutexStopsTheProcess) {
  // The threadsafe style re-runs the test binary for each death check, so the child starts without
  // the parent's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CProcessMutex mutex;
  EXPECT_EQ(mutex.TryAcquire(), -1);
  // Acquire and Release on an object without a mutex end the process through an assertion, unlike
  // TryAcquire, which answers -1.
  EXPECT_DEATH(mutex.Acquire(), "process_mutex: Assertion `m_hMutex != NULL' failed");
  EXPECT_DEATH(mutex.Release(), "process_mutex: Assertion `NULL != m_hMutex' failed");
}

}  // namespace
