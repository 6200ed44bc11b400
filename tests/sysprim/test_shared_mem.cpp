/*
 * Tests the shared-memory wrapper across processes: one holder creates a named object and maps it,
 * others open it by name, and the object's file leaves /dev/shm once its last holder closes or is
 * killed. Every test takes its name from UniqueName, and InChild or ChildProcess supplies the
 * second process. The helpers below find an object's backing file under /dev/shm, so a test can
 * check whether the file still exists and what mode it has.
 */
#include "sysprim/CSharedMem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ChildProcess.h"

using ORVIK2::CSharedMem;
using sysprim_test::ChildProcess;
using sysprim_test::InChild;
using sysprim_test::UniqueName;

namespace {

// Where the object of `name` lies: see CSharedMem.h.
std::string ObjectPath(const std::string& escapedName) {
  // The file name carries the effective user id, so two users giving the same name get different
  // objects; the caller passes the name already escaped, e.g. user 1000 and a%2Fb give
  // /dev/shm/sysprim.1000.a%2Fb.
  return "/dev/shm/sysprim." + std::to_string(geteuid()) + "." + escapedName;
}

// Used to tell whether an object's file is still present in /dev/shm.
bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// Byte-by-byte comparison lets a freshly made object be told apart from one still holding an
// earlier holder's data.
bool AllZero(const void* view, size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(view);
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The creator's bytes must be visible to an opener in another process, and the opener's writes
// must come back to the creator's view.
TEST(CSharedMemTest, BytesCrossBetweenTwoProcesses) {
  const std::string name = UniqueName("cross");
  CSharedMem creator;
  char* view = static_cast<char*>(creator.Create(name.c_str(), 4096));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(creator.Size(), 4096u);
  strcpy(view, "from the creator");

  const int status = InChild([&] {
    CSharedMem opener;
    char* other = static_cast<char*>(opener.Open(name.c_str()));
    if (other == nullptr) return 1;
    if (strcmp(other, "from the creator") != 0) return 2;
    // An object that was opened, not created, reports size 0.
    if (opener.Size() != 0) return 3;
    // Offset 100 keeps the opener's string from overwriting the creator's string at offset 0.
    strcpy(other + 100, "from the opener");
    return 0;
  });
  // A nonzero status names the first check that failed in the child, 1 to 3 above.
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(view + 100, "from the opener");
}

// A child made by fork shares the parent's view; letting go of its copy neither
// removes the object nor takes the parent's hold with it.
TEST(CSharedMemTest, ForkedCopyDoesNotHoldTheObject) {
  const std::string name = UniqueName("forked");
  CSharedMem creator;
  char* view = static_cast<char*>(creator.Create(name.c_str(), 4096));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(InChild([&] {
              // The child writes through the inherited view and then closes its copy; the parent's
              // check of view[0] below shows the write landed in the same memory.
              static_cast<char*>(*creator)[0] = 'c';
              return creator.Close();
            }),
            0);
  EXPECT_EQ(view[0], 'c');

  CSharedMem probe;
  ASSERT_NE(probe.Open(name.c_str()), nullptr) << "the name outlives the child's copy";
  probe.Close();
  // Closing probe first makes the creator the last holder, the point at which the file must
  // disappear.
  creator.Close();
  EXPECT_FALSE(Exists(ObjectPath(name))) << "the parent was its last holder";
}

TEST(CSharedMemTest, ObjectGoesAwayWithItsLastHolder) {
  const std::string name = UniqueName("last");
  CSharedMem first;
  CSharedMem second;
  CSharedMem probe;
  ASSERT_NE(first.Create(name.c_str(), 4096), nullptr);
  static_cast<char*>(*first)[0] = 'x';
  ASSERT_NE(second.Open(name.c_str()), nullptr);

  EXPECT_EQ(first.Close(), 0);
  // Once Close has let go of the view the object tests empty.
  EXPECT_TRUE(!first);
  EXPECT_EQ(first.Size(), 4096u) << "Close keeps the size";
  ASSERT_NE(probe.Open(name.c_str()), nullptr) << "a holder is left";
  EXPECT_EQ(static_cast<char*>(*probe)[0], 'x');
  probe.Close();

  // With second closed no holder is left, so the name can no longer be opened and its file is
  // gone.
  second.Close();
  EXPECT_EQ(probe.Open(name.c_str()), nullptr);
  EXPECT_FALSE(Exists(ObjectPath(name)));
}

// A holder killed without closing leaves no object that others would take up.
TEST(CSharedMemTest, KilledHolderLeavesNoStaleObject) {
  // Runs twice: once checking that Open finds nothing after the kill, once going straight to
  // Create.
  for (const bool openFirst : {true, false}) {
    SCOPED_TRACE(openFirst ? "Open after the kill" : "Create after the kill");
    const std::string name = UniqueName(openFirst ? "killed-open" : "killed-create");
    // The holder creates and fills the object, reports over the link, then waits in pause until
    // killed, so it never calls Close.
    ChildProcess holder([&](ChildProcess::Link& link) {
      CSharedMem shared;
      void* view = shared.Create(name.c_str(), 4096);
      // Filling with 0xAB makes any reuse of the killed holder's object visible to the AllZero
      // check below.
      if (view != nullptr) memset(view, 0xAB, 4096);
      link.Tell(view != nullptr ? 'y' : 'n');
      pause();
      return 0;
    });
    // Waiting for 'y' ensures the object existed before the kill; 'n' means Create failed in the
    // child.
    ASSERT_EQ(holder.Hear(), 'y');
    holder.Kill();

    CSharedMem next;
    if (openFirst) {
      EXPECT_EQ(next.Open(name.c_str()), nullptr);
      EXPECT_FALSE(Exists(ObjectPath(name)));
    }
    void* view = next.Create(name.c_str(), 4096);
    ASSERT_NE(view, nullptr);
    // A zero-filled view shows Create made a new object instead of taking up the killed holder's
    // bytes.
    EXPECT_TRUE(AllZero(view, 4096));
  }
}

// Size() reports the smaller of the existing and the requested size, as the table shows (4096
// against 65536 gives 4096 either way), while the object itself is not resized.
TEST(CSharedMemTest, CreateOnAnExistingObjectKeepsItsSize) {
  struct SizeCase {
    const char* name;
    unsigned existing;
    unsigned requested;
    unsigned size;  // what Size() reports to the second creator
  };
  const SizeCase cases[] = {
      {"smaller", 4096, 65536, 4096},
      {"larger", 65536, 4096, 4096},
      {"same", 8192, 8192, 8192},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = UniqueName(c.name);
    CSharedMem first;
    CSharedMem second;
    char* view = static_cast<char*>(first.Create(name.c_str(), c.existing));
    ASSERT_NE(view, nullptr);
    // The last byte of the existing object is marked so the second view is checked over the
    // object's full length even when less was requested, e.g. index 65535 after asking for 4096.
    view[c.existing - 1] = 'z';
    char* other = static_cast<char*>(second.Create(name.c_str(), c.requested));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(second.Size(), c.size);
    EXPECT_EQ(other[c.existing - 1], 'z') << "the same object, all of it mapped";
  }
}

TEST(CSharedMemTest, NamesMapToPrivatePerUserObjects) {
  // 'a/b' is stored escaped as 'a%2Fb' and 'a%2Fb' as 'a%252Fb', the percent sign itself being
  // escaped, so the two names cannot share an object.
  const std::string slash = UniqueName("a/b");
  const std::string escaped = UniqueName("a%2Fb");
  CSharedMem first;
  CSharedMem second;
  char* one = static_cast<char*>(first.Create(slash.c_str(), 4096));
  char* two = static_cast<char*>(second.Create(escaped.c_str(), 4096));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  one[0] = '1';
  two[0] = '2';
  EXPECT_EQ(one[0], '1') << "two names, two objects";

  struct stat status;
  // The path is built by escaping the name UniqueName returns, so this check holds only if
  // UniqueName's own additions need no escaping.
  ASSERT_EQ(stat(ObjectPath(UniqueName("a%2Fb")).c_str(), &status), 0);
  // Only the owner may read or write the object.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(ObjectPath(UniqueName("a%252Fb")).c_str(), &status), 0);
}

// Names too long for the system's object names are hashed: each still stands for
// an object of its own.
TEST(CSharedMemTest, LongNamesStayApart) {
  // The stem is cut to 250 characters, so each full name is 251, within the 255 limit that
  // NamesAndStates checks; the two names differ only in their last character, so a hash or cut
  // that lost it would merge them.
  const std::string stem = UniqueName(std::string(230, 'n').c_str()).substr(0, 250);
  CSharedMem first;
  CSharedMem second;
  char* one = static_cast<char*>(first.Create((stem + "1").c_str(), 4096));
  char* two = static_cast<char*>(second.Create((stem + "2").c_str(), 4096));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  one[0] = '1';
  two[0] = '2';
  EXPECT_EQ(one[0], '1');

  CSharedMem again;
  // Opening by the same long name must reach the first object, so the hashed name is the same each
  // time.
  char* same = static_cast<char*>(again.Open((stem + "1").c_str()));
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same[0], '1');
}

TEST(CSharedMemTest, ObjectThatOthersMayOpenIsRefused) {
  const std::string name = UniqueName("open-to-all");
  // Dropping the /dev/shm prefix leaves the name shm_open expects, starting with a slash.
  const std::string object = ObjectPath(name).substr(strlen("/dev/shm"));
  const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // fchmod sets 0666 exactly, whereas the mode given to shm_open is reduced by the umask.
  ASSERT_EQ(fchmod(fd, 0666), 0);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  close(fd);

  CSharedMem shared;
  // Both calls must refuse an object that users other than the owner may open, and neither may
  // unlink it.
  EXPECT_EQ(shared.Create(name.c_str(), 4096), nullptr);
  EXPECT_EQ(shared.Open(name.c_str()), nullptr);
  EXPECT_TRUE(Exists(ObjectPath(name))) << "someone else's object is left alone";
  // The test removes the object itself, since CSharedMem left it in place.
  shm_unlink(object.c_str());
}

TEST(CSharedMemTest, NamesAndStates) {
  CSharedMem shared;
  // A fresh CSharedMem holds nothing: it tests empty and dereferences to null.
  EXPECT_TRUE(!shared);
  EXPECT_EQ(*shared, nullptr);
  EXPECT_EQ(shared.Open(UniqueName("never-made").c_str()), nullptr);
  EXPECT_EQ(shared.Create(nullptr, 4096), nullptr);
  EXPECT_EQ(shared.Create(std::string(256, 'n').c_str(), 4096), nullptr) << "longer than 255";
  // UnLink with nothing held returns 0.
  EXPECT_EQ(shared.UnLink(), 0);

  const std::string name = UniqueName(std::string(150, 'n').c_str());
  void* view = shared.Create(name.c_str(), 100);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(!shared);
  EXPECT_EQ(*shared, view);
  // Size reports the requested 100 bytes as given.
  EXPECT_EQ(shared.Size(), 100u);

  // A new Create or Open lets go of the view held.
  CSharedMem other(UniqueName("ctor").c_str(), 4096);
  ASSERT_FALSE(!other);
  EXPECT_EQ(other.Size(), 4096u);
  // Opening name drops other's own object; other was that object's only holder, so its file
  // disappears.
  ASSERT_NE(other.Open(name.c_str()), nullptr);
  EXPECT_EQ(other.Size(), 4096u) << "Open leaves the size";
  EXPECT_FALSE(Exists(ObjectPath(UniqueName("ctor"))));
}

TEST(CSharedMemDeathTest, SizeZeroStopsTheProcess) {
  // The threadsafe style runs the death test in a fresh run of the test binary instead of a plain
  // fork of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CSharedMem shared;
  // Create with size zero must end the process with a message containing 'size'.
  EXPECT_DEATH(shared.Create(UniqueName("zero").c_str(), 0), "size");
}

}  // namespace
