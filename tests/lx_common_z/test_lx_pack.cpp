/*
 * Runs the lx_pack program as a child process and judges it by its exit code, its stdout and
 * stderr, and the files it leaves in the fixture's folder. The library's own entries check what it
 * wrote: Decompress must give back the input, and crc32 must match the printed checksum. Each test
 * writes its inputs through Path into dir_ and ends by listing the folder, so a stray or partial
 * file fails the test just as a wrong output does.
 */
#include "RunProgram.h"
#include "TestFiles.h"

#include <functional>

namespace lxztest {
namespace {

using LxPackTest = LxzTest;

// Every call starts a fresh process; args are passed as given, so an empty vector runs lx_pack
// with no arguments at all.
ProgramResult Pack(const std::vector<std::string>& args) { return RunProgram(LXZ_PACK_PATH, args); }

TEST_F(LxPackTest, PacksWhatDecompressFileUnpacksAndPrintsSizeAndCrc) {
  // The inputs are built lazily, one per round. They cover an empty file, one byte, 4 MiB of
  // random bytes from seed 5, and 6 MiB of text.
  const std::function<std::string()> contents[] = {
      [] { return std::string(); },
      [] { return std::string("x"); },
      [] { return testfiles::random_bytes(4 << 20, 5); },
      [] { return TextBytes(6 << 20); },
  };
  for (const auto& make : contents) {
    const std::string data = make();
    // The trace names each round by its input size, since the inputs have no names.
    SCOPED_TRACE(data.size());
    // Each round overwrites the same three files, so the folder check below also proves the
    // previous round left nothing behind.
    testfiles::write_file(Path("plain"), data);
    const ProgramResult packed = Pack({Path("plain"), Path("plain.rar")});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_EQ(packed.err, "");
    const std::string rar = testfiles::read_file(Path("plain.rar"));
    // Stdout must be exactly the size of the written archive, a space, the decimal CRC-32 of the
    // plain input, and a newline.
    EXPECT_EQ(packed.out, std::to_string(rar.size()) + " " + std::to_string(testfiles::crc32_of(data)) + "\n");
    ASSERT_EQ(Decompress(Path("plain.rar"), Path("unpacked")), LXZ_OK);
    EXPECT_TRUE(testfiles::read_file(Path("unpacked")) == data);
    EXPECT_EQ(testfiles::files_in(dir_), (std::set<std::string>{"plain", "plain.rar", "unpacked"}));
  }
}

TEST_F(LxPackTest, PrintedCrcIsTheTrailerCrcAndTheFileCrc) {
  testfiles::write_file(Path("check"), "123456789");
  const ProgramResult packed = Pack({Path("check"), Path("check.rar")});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  // Only the part after the first space is checked, because the archive size before it depends on
  // the compressor.
  EXPECT_EQ(packed.out.substr(packed.out.find(' ') + 1), "3421780262\n");
  const std::string rar = testfiles::read_file(Path("check.rar"));
  EXPECT_EQ(rar.substr(rar.size() - 8), std::string("\x26\x39\xf4\xcb\x09\0\0\0", 8));  // CRC, then length, little-endian
  uint32_t crc = 0;
  // The library reading the plain file must agree with both the printed value and the trailer.
  ASSERT_EQ(lib_.crc32(Path("check").c_str(), &crc), LXZ_OK);
  EXPECT_EQ(crc, 3421780262u);
}

TEST_F(LxPackTest, FailsClearlyAndLeavesTheOutputAlone) {
  testfiles::write_file(Path("in"), "data");
  testfiles::write_file(Path("out.rar"), "old");
  // Usage errors exit with 2 and input or output errors exit with 1. Each row gives only a
  // fragment that stderr must contain.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string inMessage;
  } cases[] = {
      {"NoArguments", {}, 2, "usage: lx_pack INPUT OUTPUT"},
      {"OneArgument", {Path("in")}, 2, "usage: lx_pack INPUT OUTPUT"},
      {"ThreeArguments", {Path("in"), Path("out.rar"), "x"}, 2, "usage: lx_pack INPUT OUTPUT"},
      {"MissingInput", {Path("missing"), Path("out.rar")}, 1, Path("missing") + ": cannot open"},
      {"InputIsAFolder", {dir_, Path("out.rar")}, 1, "cannot read input"},
      {"OutputFolderMissing", {Path("in"), Path("no/out.rar")}, 1, Path("no/out.rar") + ": cannot create"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = Pack(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.inMessage), std::string::npos) << result.err;
    // The output path is prewritten with "old", so any failure must leave an existing target
    // untouched and create no temporary file beside it.
    EXPECT_EQ(testfiles::read_file(Path("out.rar")), "old");
    EXPECT_EQ(testfiles::files_in(dir_), (std::set<std::string>{"in", "out.rar"}));
  }
}

}  // namespace
}  // namespace lxztest
