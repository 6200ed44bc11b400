// The fast way on its own: it takes the single members it is sure of and declines
// everything else without leaving a file, so that streaming gives the codes.
#include "TestFiles.h"
#include "WholeInflate.h"

#include <csignal>
#include <sys/resource.h>

namespace lxztest {
namespace {

using WholeInflateTest = LxzTest;

// Returns false when the source cannot be opened as well as when InflateWhole declines, so callers
// cannot tell those two cases apart.
bool Inflate(const std::string& source, const std::string& target) {
  lxz::FileSource in;
  if (!in.Open(source.c_str())) return false;
  return lxz::InflateWhole(in, target.c_str());
}

TEST_F(WholeInflateTest, TakesSingleMembers) {
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"OneByte", "x"},
      {"Random", testfiles::random_bytes(3 << 20, 7)},
      {"Text", TextBytes(5 << 20)},
      {"Zeros", std::string(16 << 20, '\0')},
  };
  // Each case reuses the same two names, and the folder is checked before the next case overwrites
  // them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testfiles::write_file(Path("p.rar"), testfiles::gzip_member(c.data));
    // The target already holds other bytes, so the check below proves InflateWhole replaces an
    // existing file rather than appending to it.
    testfiles::write_file(Path("p"), "old content");
    ASSERT_TRUE(Inflate(Path("p.rar"), Path("p")));
    EXPECT_TRUE(testfiles::read_file(Path("p")) == c.data);
    EXPECT_EQ(testfiles::files_in(dir_), (std::set<std::string>{"p.rar", "p"}));
  }
  // Optional header fields other than the header CRC are the fast way's too.
  std::string named = GzipWithFullHeader("named");
  // Byte 3 of a gzip header holds the flags, and 0x02 is the header-CRC flag. Clearing it here,
  // and removing the two CRC bytes that follow the comment's terminating NUL below, leaves a
  // header with the other optional fields only. sizeof counts that NUL, so the erase starts just
  // past it.
  named[3] = static_cast<char>(named[3] & ~0x02);
  named.erase(named.find("made by a test") + sizeof "made by a test", 2);
  testfiles::write_file(Path("n.rar"), named);
  ASSERT_TRUE(Inflate(Path("n.rar"), Path("n")));
  EXPECT_EQ(testfiles::read_file(Path("n")), "named");
}

TEST_F(WholeInflateTest, DeclinesWhatStreamingMustJudge) {
  // A 20000-byte text member is the base that most cases damage. Its trailer ends with the CRC and
  // then the size, so n - 8 is the first CRC byte.
  const std::string member = testfiles::gzip_member(TextBytes(20000));
  // The size cases claim 20001, 19999, 0xffffffff and 0 in place of 20000. Only the exact value
  // lets the fast way take the member.
  const size_t n = member.size();
  const struct {
    const char* name;
    std::string pack;
  } cases[] = {
      {"EmptyMember", testfiles::gzip_member("")},
      {"TwoMembers", member + testfiles::gzip_member("more")},
      {"EmptyMemberFirst", testfiles::gzip_member("") + member},
      {"HeaderCrc", GzipWithFullHeader("abc")},
      {"TrailerSizeTooLarge", WithTrailerSize(member, 20001)},
      {"TrailerSizeTooSmall", WithTrailerSize(member, 19999)},
      {"TrailerSizeBeyondAnyExpansion", WithTrailerSize(member, 0xffffffff)},
      {"TrailerSizeZero", WithTrailerSize(member, 0)},
      {"TrailerSizeOfTheFirstMember", member + WithTrailerSize(testfiles::gzip_member("second"), 20000)},
      {"LargerThanTheBuffer", testfiles::gzip_member(std::string(lxz::kWholeBytes, 'z'))},
      {"BadCrc", Flipped(member, n - 8, 0x01)},
      {"CorruptData", Flipped(member, n / 2, 0x10)},
      {"Truncated", member.substr(0, n - 1)},
      {"TrailingByte", member + "\x1f"},
      {"NotGzip", std::string(100, 'x')},
      {"ShorterThanAnyMember", member.substr(0, 19)},
  };
  // Every case must return false and leave only the input behind, with neither "out" nor any
  // partial file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testfiles::write_file(Path("in.rar"), c.pack);
    EXPECT_FALSE(Inflate(Path("in.rar"), Path("out")));
    EXPECT_EQ(testfiles::files_in(dir_), std::set<std::string>{"in.rar"});
  }
}

// A target that cannot be written whole: the fast way declines, and streaming
// reports the write failure.
TEST_F(WholeInflateTest, NoRoomForTheTargetFallsBackToStreaming) {
  // The compressed member of 2 MiB of random data is written before the limit is lowered. Only the
  // inflated target then hits the 1 MiB cap.
  const std::string data = testfiles::random_bytes(2 << 20, 8);
  testfiles::write_file(Path("big.rar"), testfiles::gzip_member(data));
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored, so going past RLIMIT_FSIZE makes the write fail instead of killing the
  // test process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool fast = Inflate(Path("big.rar"), Path("big"));
  // Both paths run under the same cap. The fast way must decline without a file, and streaming
  // must report LXZ_CANNOT_WRITE.
  const int rc = Decompress(Path("big.rar"), Path("big"));
  ::setrlimit(RLIMIT_FSIZE, &old);
  // The limit and handler are restored before any expectation. A failed check therefore cannot
  // leave the process capped for later tests.
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(fast);
  EXPECT_EQ(rc, LXZ_CANNOT_WRITE);
  EXPECT_EQ(testfiles::files_in(dir_), std::set<std::string>{"big.rar"});
  // Once the cap is lifted the same call succeeds, which ties the earlier failure to the limit
  // alone.
  ASSERT_EQ(Decompress(Path("big.rar"), Path("big")), LXZ_OK);
  EXPECT_TRUE(testfiles::read_file(Path("big")) == data);
}

}  // namespace
}  // namespace lxztest
