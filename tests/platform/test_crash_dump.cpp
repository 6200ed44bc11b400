// Crash dumps, end to end: a victim process crashes, the dump is read back by two
// independent readers (lldb and obj2yaml).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared so that posix_spawn hands the test's own environment on to each victim.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Bounds each victim run; the lldb and obj2yaml commands are also wrapped in their own "timeout
// 120".
constexpr auto kDeadline = std::chrono::seconds(120);

// Outcome of one victim run: finished stays false when the spawn failed or the victim outlived
// kDeadline and was killed.
struct Exit {
  bool finished = false;
  int signal = 0;  // 0 when it exited normally
};

// Spawns args[0] (a path: posix_spawn does no PATH search) and polls it every 20 ms until it ends.
// A normal exit reports signal 0 whatever its exit code, so tests that expect a dump check for the
// exact fatal signal.
Exit runVictim(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, which leaves room to check the
  // deadline.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      // The hung victim is killed and then reaped, so no zombie is left behind, and the run counts
      // as unfinished.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {true, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// Runs the command through the shell with stderr merged into stdout. It returns whatever was read,
// which is empty when popen fails; the command's exit status is not looked at.
std::string capture(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
  pclose(pipe);
  return output;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a fresh mkdtemp folder as PROGRAM_FOLDER, and the handler writes its dumps under
// folder/dump.
class CrashDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillon-crash-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }

  // Lists folder/dump, and gives an empty list when that path is missing or is not a directory.
  std::vector<fs::path> dumps() const {
    std::vector<fs::path> found;
    if (fs::is_directory(folder / "dump"))
      for (const auto& entry : fs::directory_iterator(folder / "dump")) found.push_back(entry.path());
    return found;
  }

  // The folder is passed with a trailing slash, as the victim's usage line asks, and the log goes
  // to folder/info.log.
  Exit crash(const std::string& mode) {
    return runVictim({CRASH_VICTIM, folder.string() + "/", mode, (folder / "info.log").string()});
  }

  fs::path folder;
};

struct Case {
  const char* mode;
  int signal;
  const char* function;  // must show in the crashing thread's backtrace
};

TEST_F(CrashDumpTest, EachFatalSignalLeavesADumpThatDebuggersRead) {
  const Case cases[] = {
      {"segv", SIGSEGV, "victimNullWrite"},
      {"abort", SIGABRT, "victimAbort"},
      {"fpe", SIGFPE, "victimDivide"},
      {"thread", SIGSEGV, "victimNullWrite"},
      {"overflow", SIGSEGV, "victimRecurse"},
      {"sysprim-overflow", SIGSEGV, "victimRecurse"},
      {"grabkit-overflow", SIGSEGV, "victimRecurse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Clearing the folder first makes sure the single dump counted below comes from this case.
    fs::remove_all(folder / "dump");
    fs::remove(folder / "info.log");

    const Exit exit = crash(c.mode);
    ASSERT_TRUE(exit.finished);
    EXPECT_EQ(exit.signal, c.signal);

    const auto files = dumps();
    ASSERT_EQ(files.size(), 1u);
    // The dump name must be eight digits, an underscore, six digits and ".dmp".
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(\d{8}_\d{6}\.dmp)")))
        << files[0].filename();
    // Only the owner may read or write the dump (0600), with no group or other bits.
    EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const std::string log = readFile(folder / "info.log");
    EXPECT_NE(log.find("[程序异常]程序crash了，开始生成dump begin"), std::string::npos) << log;
    EXPECT_NE(log.find("[程序异常]程序crash了，开始生成dump end"), std::string::npos) << log;

    // The single quotes around the path hold up because the mkdtemp pattern holds no quote; -c 8
    // limits the backtrace to eight frames.
    const std::string trace = capture("timeout 120 lldb-14 --batch -c '" + files[0].string() + "' -o 'thread backtrace -c 8' </dev/null");
    EXPECT_NE(trace.find(c.function), std::string::npos) << trace;
    // Seeing a second frame shows lldb unwound past the crashing frame.
    EXPECT_NE(trace.find("frame #1"), std::string::npos) << trace;

    const std::string yaml = capture("timeout 120 obj2yaml-14 '" + files[0].string() + "' </dev/null");
    for (const char* stream : {"SystemInfo", "Exception", "ThreadList", "ModuleList", "MemoryInfoList"})
      EXPECT_NE(yaml.find(stream), std::string::npos) << stream << "\n" << yaml.substr(0, 2000);
  }
}

// A SIGSEGV sent with kill, not raised by a fault, must still produce a dump.
TEST_F(CrashDumpTest, ASignalSentFromOutsideIsDumpedToo) {
  pid_t pid = 0;
  const std::string program = CRASH_VICTIM, root = folder.string() + "/", mode = "wait";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(root.c_str()),
                  const_cast<char*>(mode.c_str()), nullptr};
  int out[2];
  // The child's stdout is the pipe's write end. The parent closes its own copy so that read
  // returns 0 if the victim dies before printing a newline.
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  // It says "ready" once the handler is in place.
  std::string said;
  char c = 0;
  while (said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) said += c;
  close(out[0]);
  EXPECT_EQ(said, "ready\n");
  kill(pid, SIGSEGV);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
  EXPECT_EQ(dumps().size(), 1u);
}

// A regular file named "dump" keeps the dump folder from being made. The victim must still die of
// SIGSEGV, leave the file as it was and log the end line.
TEST_F(CrashDumpTest, UnwritableDumpFolderStillEndsTheProcess) {
  std::ofstream(folder / "dump") << "a file where the folder should be";
  const Exit exit = crash("segv");
  ASSERT_TRUE(exit.finished);
  EXPECT_EQ(exit.signal, SIGSEGV);
  EXPECT_TRUE(fs::is_regular_file(folder / "dump"));
  const std::string log = readFile(folder / "info.log");
  EXPECT_NE(log.find("dump end"), std::string::npos) << log;
}

}  // namespace
