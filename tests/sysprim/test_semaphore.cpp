/*
 * Tests for CSemaphore: counting units with Post, TryWait and Wait with or without a limit, for
 * both named and unnamed semaphores. They pin the error codes given when a semaphore could not be
 * made or opened. They also check that units are shared between two objects on one name, with
 * another process, and with a forked child. A named semaphore's backing object is
 * /sysprim-sem.<euid>.<name>; the tests build such objects by hand to check that the class refuses
 * a semaphore open to others or only half made. Each named test takes its name from UniqueName, so
 * runs do not meet each other's semaphores.
 */
#include "sysprim/CSemaphore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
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

// Value is for subclasses.
class CountedSemaphore : public CSemaphore {
 public:
  using CSemaphore::CSemaphore;
  using CSemaphore::Value;
};

// A unit taken or not, for readable failures.
constexpr int kTaken = 0;

// Runs once unnamed and once with a unique name, showing that both kinds count alike.
TEST(CSemaphoreTest, CountsUnits) {
  for (const char* name : {static_cast<const char*>(nullptr), "counts"}) {
    SCOPED_TRACE(name != nullptr ? "named" : "unnamed");
    const std::string unique = name != nullptr ? UniqueName(name) : std::string();
    CountedSemaphore semaphore;
    ASSERT_EQ(semaphore.Create(0, name != nullptr ? unique.c_str() : nullptr), 0);
    EXPECT_TRUE(semaphore.IsValid());
    // The second line pins SYSPRIM_NOT_TAKEN to the value 11.
    EXPECT_EQ(semaphore.TryWait(), SYSPRIM_NOT_TAKEN);
    EXPECT_EQ(semaphore.TryWait(), 11);
    EXPECT_EQ(semaphore.Post(), 0);
    EXPECT_EQ(semaphore.Value(), 1);
    // Reading Value twice gives 1 both times: it takes no unit.
    EXPECT_EQ(semaphore.Value(), 1) << "reading the count leaves it";
    EXPECT_EQ(semaphore.TryWait(), kTaken);
    EXPECT_EQ(semaphore.TryWait(), SYSPRIM_NOT_TAKEN);

    // With no unit, a limit of 0 returns at once with SYSPRIM_WAIT_TIMEOUT; the next line pins
    // that code to ETIMEDOUT.
    EXPECT_EQ(semaphore.Wait(0), SYSPRIM_WAIT_TIMEOUT);
    EXPECT_EQ(semaphore.Wait(30), SYSPRIM_WAIT_TIMEOUT);
    EXPECT_EQ(semaphore.Wait(30), ETIMEDOUT);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(semaphore.Post(), 0);
    // Three units are posted, so a limit of 0, a limit of 30 and -1 (no limit) each take one,
    // leaving 0.
    EXPECT_EQ(semaphore.Wait(0), kTaken);
    EXPECT_EQ(semaphore.Wait(30), kTaken);
    EXPECT_EQ(semaphore.Wait(-1), kTaken);
    EXPECT_EQ(semaphore.Value(), 0);
  }
}

TEST(CSemaphoreTest, PostStopsAtTheMaximumCount) {
  // Starting at INT_MAX - 1, the first Post reaches INT_MAX and the next is refused with
  // SYSPRIM_NOT_ADDED, pinned here to 34. Taking one unit makes room again.
  CSemaphore semaphore(INT_MAX - 1, nullptr);
  ASSERT_TRUE(semaphore.IsValid());
  EXPECT_EQ(semaphore.Post(), 0);
  EXPECT_EQ(semaphore.Post(), SYSPRIM_NOT_ADDED);
  EXPECT_EQ(semaphore.Post(), 34);
  EXPECT_EQ(semaphore.TryWait(), kTaken);
  EXPECT_EQ(semaphore.Post(), 0);
}

TEST(CSemaphoreTest, WithoutASemaphore) {
  struct Case {
    const char* what;
    std::function<int(CountedSemaphore&)> make;
    int answer;
  };
  const std::string missing = UniqueName("never-made");
  // Each way of failing leaves no semaphore: a default-made object, a negative count, a
  // 255-character name, opening a name nobody made, or opening with no name.
  const Case cases[] = {
      {"never made", [](CountedSemaphore&) { return 0; }, 0},
      {"negative count", [](CountedSemaphore& s) { return s.Create(-1, nullptr); }, EINVAL},
      {"name too long", [](CountedSemaphore& s) { return s.Create(1, std::string(255, 'n').c_str()); }, ENAMETOOLONG},
      {"open missing", [&](CountedSemaphore& s) { return s.Open(missing.c_str()); }, ENOENT},
      {"open unnamed", [](CountedSemaphore& s) { return s.Open(nullptr); }, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountedSemaphore semaphore;
    EXPECT_EQ(c.make(semaphore), c.answer);
    EXPECT_FALSE(semaphore.IsValid());
    // operator! is true exactly when IsValid is false.
    EXPECT_TRUE(!semaphore);
    // With no semaphore, Wait returns -1 whatever its limit, and Value returns -1 too.
    EXPECT_EQ(semaphore.Wait(0), -1);
    EXPECT_EQ(semaphore.Wait(-1), -1);
    EXPECT_EQ(semaphore.TryWait(), SYSPRIM_NOT_TAKEN);
    EXPECT_EQ(semaphore.Post(), SYSPRIM_NOT_ADDED);
    EXPECT_EQ(semaphore.Value(), -1);
  }
}

TEST(CSemaphoreTest, NamesAreStoredAndMatchExactly) {
  // 254 characters is the longest name accepted; the previous test showed that 255 fails with
  // ENAMETOOLONG.
  const std::string longest = UniqueName(std::string(254, 'n')).substr(0, 254);
  CSemaphore semaphore;
  EXPECT_EQ(semaphore.Create(2, longest.c_str()), 0);
  EXPECT_STREQ(semaphore.Name(), longest.c_str());
  CSemaphore other;
  EXPECT_EQ(other.Open(longest.c_str()), 0) << "the longest name is kept whole";
  EXPECT_EQ(other.TryWait(), kTaken);

  // almost differs only in its last character, so an ENOENT shows that names are compared whole,
  // not cut short.
  const std::string almost = longest.substr(0, 253) + "x";
  EXPECT_EQ(other.Open(almost.c_str()), ENOENT) << "a long name is not cut";
  // Name keeps the name of a failed Open; a later unnamed Create empties it.
  EXPECT_STREQ(other.Name(), almost.c_str());
  EXPECT_EQ(other.Create(0, nullptr), 0);
  EXPECT_STREQ(other.Name(), "");
}

// A second Create of the name opens the first's semaphore: its own count is
// ignored and the units are shared.
TEST(CSemaphoreTest, CreateOfAnExistingNameSharesItsCount) {
  const std::string name = UniqueName("shared");
  CSemaphore first;
  CSemaphore second;
  ASSERT_EQ(first.Create(1, name.c_str()), 0);
  // SYSPRIM_ALREADY_EXISTS is reported, yet second is usable and shares first's single unit.
  EXPECT_EQ(second.Create(5, name.c_str()), SYSPRIM_ALREADY_EXISTS);
  EXPECT_EQ(second.TryWait(), kTaken);
  EXPECT_EQ(first.TryWait(), SYSPRIM_NOT_TAKEN) << "one unit between them";
  EXPECT_EQ(first.Post(), 0);
  EXPECT_EQ(second.TryWait(), kTaken);
}

TEST(CSemaphoreTest, UnitsCrossBetweenProcesses) {
  const std::string name = UniqueName("cross");
  CSemaphore semaphore;
  ASSERT_EQ(semaphore.Create(0, name.c_str()), 0);

  // The child waits for the parent's units, then posts three of its own.
  ChildProcess child([&](ChildProcess::Link& link) {
    CSemaphore own;
    if (own.Open(name.c_str()) != 0) return 1;
    link.Tell('r');
    for (int i = 0; i < 2; ++i) {
      if (own.Wait(-1) != 0) return 2;
    }
    for (int i = 0; i < 3; ++i) own.Post();
    return 0;
  });
  ASSERT_EQ(child.Hear(), 'r');
  // The parent posts only once the child sleeps in Wait, so the Posts must wake a waiter in
  // another process.
  ASSERT_TRUE(sysprim_test::WaitUntilSleeping(child.Pid(), child.Pid(), Sleep::OnCondition, 20000));
  EXPECT_EQ(semaphore.Post(), 0);
  EXPECT_EQ(semaphore.Post(), 0);
  // An exit code of 0 means the child opened the semaphore, took both units and posted three.
  EXPECT_EQ(child.Wait(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(semaphore.Wait(0), kTaken);
  EXPECT_EQ(semaphore.TryWait(), SYSPRIM_NOT_TAKEN);
}

TEST(CSemaphoreTest, UnnamedSemaphoreIsSharedWithForkedChildren) {
  CSemaphore semaphore(0, nullptr);
  ASSERT_TRUE(semaphore.IsValid());
  // The child's two Posts return 0 each, so their sum is 0 only when both succeed, and the parent
  // then finds both units.
  EXPECT_EQ(InChild([&] { return semaphore.Post() + semaphore.Post(); }), 0);
  EXPECT_EQ(semaphore.TryWait(), kTaken);
  EXPECT_EQ(semaphore.TryWait(), kTaken);
  EXPECT_EQ(semaphore.TryWait(), SYSPRIM_NOT_TAKEN);
}

// The semaphore goes away with its last holder, also when that holder was killed:
// the next Create makes it anew with its own count.
TEST(CSemaphoreTest, SemaphoreVanishesWithItsLastHolder) {
  const std::string name = UniqueName("vanishing");
  {
    CSemaphore first(3, name.c_str());
    CSemaphore second;
    EXPECT_EQ(second.Open(name.c_str()), 0);
  }
  CSemaphore probe;
  EXPECT_EQ(probe.Open(name.c_str()), ENOENT);

  ChildProcess holder([&](ChildProcess::Link& link) {
    CSemaphore own(7, name.c_str());
    link.Tell(own.IsValid() ? 'y' : 'n');
    pause();
    return 0;
  });
  ASSERT_EQ(holder.Hear(), 'y');
  {
    CSemaphore other;
    EXPECT_EQ(other.Open(name.c_str()), 0) << "the child holds it";
    // The child still holds the semaphore, so Reset does not replace it and the child's count of 7
    // stays.
    other.Reset(0);
    EXPECT_EQ(other.TryWait(), kTaken) << "Reset keeps a count that another holder keeps alive";
  }
  // Killing the child must remove the object even though it never ran its own cleanup.
  holder.Kill();
  EXPECT_EQ(probe.Open(name.c_str()), ENOENT) << "the killed holder left nothing behind";

  CSemaphore next;
  EXPECT_EQ(next.Create(2, name.c_str()), 0);
  // Here next is the only holder, so Reset makes the semaphore anew with 1 unit instead of
  // Create's 2.
  next.Reset(1);
  EXPECT_EQ(next.TryWait(), kTaken) << "Reset of the last holder makes it anew";
  EXPECT_EQ(next.TryWait(), SYSPRIM_NOT_TAKEN);
}

TEST(CSemaphoreTest, SemaphoreOfAnotherOwnerOrOpenToOthersIsRefused) {
  const std::string name = UniqueName("open-to-all");
  // The backing object the class uses for a name, built here by hand.
  const std::string object = "/sysprim-sem." + std::to_string(geteuid()) + "." + name;
  const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // Mode 0666 lets others open the object, which is enough for both Create and Open to refuse it
  // with EACCES.
  ASSERT_EQ(fchmod(fd, 0666), 0);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  close(fd);

  CSemaphore semaphore;
  EXPECT_EQ(semaphore.Create(1, name.c_str()), EACCES);
  EXPECT_FALSE(semaphore.IsValid());
  EXPECT_EQ(semaphore.Open(name.c_str()), EACCES);
  shm_unlink(object.c_str());
}

// An object whose maker died half-way is not used while anyone still holds it,
// and made afresh once nobody does.
TEST(CSemaphoreTest, HalfMadeSemaphoreIsNeverUsed) {
  const std::string name = UniqueName("half-made");
  const std::string object = "/sysprim-sem." + std::to_string(geteuid()) + "." + name;
  const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // The size of a made semaphore, without the word that its maker writes last.
  ASSERT_EQ(ftruncate(fd, (sizeof(sem_t) + 7) / 8 * 8 + 8), 0);
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  // An open file description read lock on the object stands for another holder still using it.
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0) << "a holder that found it so";

  CSemaphore semaphore;
  // While that lock is held, the half-made object is left alone and Create answers EAGAIN.
  EXPECT_EQ(semaphore.Create(1, name.c_str()), EAGAIN);
  EXPECT_FALSE(semaphore.IsValid());
  close(fd);
  // Once the lock goes with close, nobody holds the object, so Create makes it afresh with its own
  // count.
  EXPECT_EQ(semaphore.Create(1, name.c_str()), 0);
  EXPECT_EQ(semaphore.TryWait(), kTaken);
}

// A thread that waits, with or without a limit, is woken by a Post on another.
TEST(CSemaphoreTest, PostWakesAWaitingThread) {
  // -1 waits without limit; 600000 is a limit far longer than the test needs, so only the Post can
  // end the wait.
  for (const int limit : {-1, 600000}) {
    SCOPED_TRACE(limit);
    CSemaphore semaphore(0, nullptr);
    std::atomic<pid_t> tid{0};
    std::atomic<int> answer{-100};
    std::thread waiter([&] {
      tid = sysprim_test::CurrentTid();
      answer = semaphore.Wait(limit);
    });
    ASSERT_TRUE(sysprim_test::WaitUntil([&] { return tid != 0; }, 20000));
    ASSERT_TRUE(sysprim_test::WaitUntilSleeping(tid, Sleep::OnCondition, 20000));
    // answer still holds its starting value, showing that the waiter had not returned before the
    // Post.
    EXPECT_EQ(answer, -100);
    EXPECT_EQ(semaphore.Post(), 0);
    waiter.join();
    EXPECT_EQ(answer, kTaken);
    EXPECT_EQ(semaphore.TryWait(), SYSPRIM_NOT_TAKEN);
  }
}

}  // namespace
