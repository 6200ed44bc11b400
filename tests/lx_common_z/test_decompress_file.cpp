/*
 * Drives the decompression entry through both routes on the same cases: round trips of zlib-made
 * members, concatenated members, full optional headers, replacement of an existing target, UTF-8
 * paths and the new file's mode. Every bad input, every truncation and every damaged byte must
 * fail with a set code. A failure must leave no file behind and leave an existing target as it
 * was. Argument checks of the library entry run once, outside the routes.
 */
#include "TestFiles.h"
#include "WholeInflate.h"

#include <sys/stat.h>
#include <zlib.h>

#include <functional>

namespace lxztest {
namespace {

using DecompressFileTest = RoutedTest;

struct Content {
  const char* name;
  std::function<std::string()> make;
};

// Large enough to run through the library's read and write buffers many times.
const Content kContents[] = {
    {"Empty", [] { return std::string(); }},
    {"OneByte", [] { return std::string("x"); }},
    {"LargeRandom", [] { return testfiles::random_bytes(4 << 20, 1); }},
    {"LargeText", [] { return TextBytes(6 << 20); }},
    {"Zeros", [] { return std::string(16 << 20, '\0'); }},  // near deflate's largest expansion
    {"LargerThanTheFastWay", [] { return std::string(lxz::kWholeBytes + 1, 'q'); }},
};

// After each content, the folder must hold only the source and the target, so no temporary file
// may remain.
TEST_P(DecompressFileTest, RoundTripsZlibMadeMembers) {
  for (const Content& content : kContents) {
    SCOPED_TRACE(content.name);
    const std::string data = content.make();
    testfiles::write_file(Path("pack.rar"), testfiles::gzip_member(data));
    ASSERT_EQ(Decompress(Path("pack.rar"), Path("pack")), LXZ_OK);
    EXPECT_TRUE(testfiles::read_file(Path("pack")) == data);
    // The next content reuses the same names, so each run also replaces the previous target.
    EXPECT_EQ(testfiles::files_in(dir_), (std::set<std::string>{"pack.rar", "pack"}));
  }
}

TEST_P(DecompressFileTest, JoinsConcatenatedMembers) {
  const std::string a = TextBytes(100000), b = testfiles::random_bytes(70000, 2);
  // The empty member in the middle must add nothing to the joined output.
  testfiles::write_file(Path("multi.rar"), testfiles::gzip_member(a) + testfiles::gzip_member("") + testfiles::gzip_member(b));
  ASSERT_EQ(Decompress(Path("multi.rar"), Path("multi")), LXZ_OK);
  EXPECT_TRUE(testfiles::read_file(Path("multi")) == a + b);
}

TEST_P(DecompressFileTest, AcceptsOptionalHeaderFields) {
  const std::string data = TextBytes(5000);
  testfiles::write_file(Path("full.rar"), GzipWithFullHeader(data));
  ASSERT_EQ(Decompress(Path("full.rar"), Path("full")), LXZ_OK);
  EXPECT_TRUE(testfiles::read_file(Path("full")) == data);
}

// A 100000-byte target must shrink to three bytes, so the whole file is replaced, not written over
// from the start.
TEST_P(DecompressFileTest, ReplacesAnExistingTargetWhole) {
  testfiles::write_file(Path("t"), std::string(100000, 'o'));
  testfiles::write_file(Path("t.rar"), testfiles::gzip_member("new"));
  ASSERT_EQ(Decompress(Path("t.rar"), Path("t")), LXZ_OK);
  EXPECT_EQ(testfiles::read_file(Path("t")), "new");
}

TEST_P(DecompressFileTest, TakesPathsAsUtf8Bytes) {
  testfiles::write_file(Path("配置 文件.ini.rar"), testfiles::gzip_member("[a]\nb=1\n"));
  ASSERT_EQ(Decompress(Path("配置 文件.ini.rar"), Path("配置 文件.ini")), LXZ_OK);
  EXPECT_EQ(testfiles::read_file(Path("配置 文件.ini")), "[a]\nb=1\n");
}

// With umask 022 a plain new file gets 0644. The old umask is restored before any assertion, so a
// failing assertion cannot leave it changed.
TEST_P(DecompressFileTest, TargetGetsThePlainModeOfANewFile) {
  const mode_t old = ::umask(022);
  testfiles::write_file(Path("m.rar"), testfiles::gzip_member("m"));
  const int rc = Decompress(Path("m.rar"), Path("m"));
  ::umask(old);
  ASSERT_EQ(rc, LXZ_OK);
  struct stat st;
  ASSERT_EQ(::stat(Path("m").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

struct BadInput {
  const char* name;
  std::function<std::string(const std::string& member)> make;
  int expected;
};

// Each bad input runs twice: once with no target, where no file may appear, and once over an
// existing target, which must keep its old content. BadMethod changes the gzip method byte from 8
// to 9, and ReservedFlag sets a reserved flag bit. Offsets n - 8 and n - 4 are the first bytes of
// the trailer's CRC and size fields. The true size is 20000.
TEST_P(DecompressFileTest, BadInputFailsAndLeavesNoFileBehind) {
  const std::string member = testfiles::gzip_member(TextBytes(20000));
  const size_t n = member.size();
  const BadInput cases[] = {
      {"NotGzip", [](const std::string&) { return std::string("[section]\nkey=value\n"); }, LXZ_NOT_GZIP},
      {"EmptyFile", [](const std::string&) { return std::string(); }, LXZ_NOT_GZIP},
      {"OneMagicByte", [](const std::string&) { return std::string("\x1f"); }, LXZ_NOT_GZIP},
      {"ZlibWrapped",
       [](const std::string&) {
         // compress() makes a zlib-wrapped stream, which has no gzip magic.
         uLongf size = 256;
         std::string out(size, '\0');
         compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>("abc"), 3);
         return out.substr(0, size);
       },
       LXZ_NOT_GZIP},
      {"BadMethod", [](const std::string& m) { return Flipped(m, 2, 0x01); }, LXZ_CORRUPT},
      {"ReservedFlag", [](const std::string& m) { return Flipped(m, 3, 0x20); }, LXZ_CORRUPT},
      {"BadDataCrc", [n](const std::string& m) { return Flipped(m, n - 8, 0x01); }, LXZ_CORRUPT},
      {"BadLength", [n](const std::string& m) { return Flipped(m, n - 4, 0x01); }, LXZ_CORRUPT},
      {"LengthOneShort", [](const std::string& m) { return WithTrailerSize(m, 19999); }, LXZ_CORRUPT},
      {"LengthZero", [](const std::string& m) { return WithTrailerSize(m, 0); }, LXZ_CORRUPT},
      {"LengthBeyondAnyExpansion", [](const std::string& m) { return WithTrailerSize(m, 0xffffffff); }, LXZ_CORRUPT},
      {"LengthOfTheFirstOfTwoMembers",
       [](const std::string& m) { return m + WithTrailerSize(testfiles::gzip_member("second"), 20000); }, LXZ_CORRUPT},
      {"BadHeaderCrc",
       [](const std::string&) {
         const std::string full = GzipWithFullHeader("abc");
         // The header CRC sits right before the deflate data: after the name and comment.
         const size_t at = full.find("made by a test") + sizeof "made by a test";
         return Flipped(full, at, 0x01);
       },
       LXZ_CORRUPT},
      {"LargeCorruptInTheMiddle", [](const std::string&) { return Flipped(testfiles::gzip_member(testfiles::random_bytes(4 << 20, 3)), 2 << 20, 0x10); },
       LXZ_CORRUPT},
      {"TruncatedHeader", [](const std::string& m) { return m.substr(0, 5); }, LXZ_TRUNCATED},
      {"TruncatedData", [n](const std::string& m) { return m.substr(0, n / 2); }, LXZ_TRUNCATED},
      {"TruncatedTrailer", [n](const std::string& m) { return m.substr(0, n - 1); }, LXZ_TRUNCATED},
      {"TrailingGarbage", [](const std::string& m) { return m + "xyz"; }, LXZ_TRAILING_DATA},
      {"TrailingZeros", [](const std::string& m) { return m + std::string(8, '\0'); }, LXZ_TRAILING_DATA},
      {"TrailingByte", [](const std::string& m) { return m + "\x1f"; }, LXZ_TRAILING_DATA},
      {"SecondMemberTruncated", [n](const std::string& m) { return m + m.substr(0, n - 3); }, LXZ_TRUNCATED},
      {"SecondMemberCorrupt", [n](const std::string& m) { return m + Flipped(m, n - 8, 0x80); }, LXZ_CORRUPT},
  };
  for (const BadInput& bad : cases) {
    SCOPED_TRACE(bad.name);
    // The same intact member feeds every case, and each case makes its own damaged copy.
    testfiles::write_file(Path("in.rar"), bad.make(member));
    EXPECT_EQ(Decompress(Path("in.rar"), Path("out")), bad.expected);
    EXPECT_EQ(testfiles::files_in(dir_), std::set<std::string>{"in.rar"});

    testfiles::write_file(Path("out"), "old content");
    EXPECT_EQ(Decompress(Path("in.rar"), Path("out")), bad.expected);
    EXPECT_EQ(testfiles::read_file(Path("out")), "old content");
    EXPECT_EQ(testfiles::files_in(dir_), (std::set<std::string>{"in.rar", "out"}));
    ::remove(Path("out").c_str());
  }
}

TEST_P(DecompressFileTest, EveryTruncationFails) {
  const std::string member = testfiles::gzip_member(TextBytes(3000));
  for (size_t size = 0; size < member.size(); ++size) {
    SCOPED_TRACE(size);
    testfiles::write_file(Path("in.rar"), member.substr(0, size));
    // Fewer than two bytes cannot hold the gzip magic, so they are not gzip; every longer prefix
    // starts with the magic and is truncated.
    EXPECT_EQ(Decompress(Path("in.rar"), Path("out")), size < 2 ? LXZ_NOT_GZIP : LXZ_TRUNCATED);
    ASSERT_EQ(testfiles::files_in(dir_), std::set<std::string>{"in.rar"});
  }
}

// Bytes 4-9 (time, extra flags, system) are hints, so damage is looked for from byte 10 on.
TEST_P(DecompressFileTest, EveryDamagedByteOfDataOrTrailerFails) {
  const std::string member = testfiles::gzip_member(TextBytes(3000));
  // Every byte from 10 to the end of the trailer is inverted in turn, and each such file must
  // fail.
  for (size_t at = 10; at < member.size(); ++at) {
    SCOPED_TRACE(at);
    testfiles::write_file(Path("in.rar"), Flipped(member, at, 0xff));
    EXPECT_NE(Decompress(Path("in.rar"), Path("out")), LXZ_OK);
    ASSERT_EQ(testfiles::files_in(dir_), std::set<std::string>{"in.rar"});
  }
}

TEST_P(DecompressFileTest, ReportsUnusablePaths) {
  testfiles::write_file(Path("ok.rar"), testfiles::gzip_member("ok"));
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::string source;
    std::string target;
    int expected;
  };
  const Case cases[] = {
      {"MissingSource", Path("missing.rar"), Path("out"), LXZ_CANNOT_READ},
      {"SourceIsAFolder", Path("folder"), Path("out"), LXZ_CANNOT_READ},
      {"SourceIsNotAFile", "/dev/zero", Path("out"), LXZ_NOT_GZIP},
      {"TargetFolderMissing", Path("ok.rar"), Path("no/such/out"), LXZ_CANNOT_WRITE},
      {"TargetIsAFolder", Path("ok.rar"), Path("folder"), LXZ_CANNOT_WRITE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decompress(c.source, c.target), c.expected);
    // No failed call may create anything, not even inside the folder used as a target.
    EXPECT_EQ(testfiles::files_in(dir_), (std::set<std::string>{"ok.rar", "folder"}));
    EXPECT_TRUE(testfiles::files_in(Path("folder")).empty());
  }
}

// Runs every DecompressFileTest once per route.
LXZ_INSTANTIATE_ROUTES(DecompressFileTest);

// The argument checks go through the library entry alone, since LxzTest has no route parameter.
TEST_F(LxzTest, DecompressFileRefusesMissingPaths) {
  testfiles::write_file(Path("ok.rar"), testfiles::gzip_member("ok"));
  const std::string ok = Path("ok.rar");
  EXPECT_EQ(lib_.decompress(nullptr, "x", 0, 0), LXZ_BAD_ARGUMENT);
  EXPECT_EQ(lib_.decompress(ok.c_str(), nullptr, 0, 0), LXZ_BAD_ARGUMENT);
  EXPECT_EQ(lib_.decompress("", "x", 0, 0), LXZ_BAD_ARGUMENT);
  EXPECT_EQ(lib_.decompress(ok.c_str(), "", 0, 0), LXZ_BAD_ARGUMENT);
  EXPECT_EQ(testfiles::files_in(dir_), std::set<std::string>{"ok.rar"});
}

}  // namespace
}  // namespace lxztest
