// The real program, started from a program folder of its own: single instance,
// command-line tails, hand-over to the running instance, log file, window
// messages and clean exit on a signal.
#include "ProgramSandbox.h"
#include "platform/CopyData.h"
#include "platform/MessageWindowLink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

// Log lines the tests count: the first line of every start, the second instance's exit on finding
// one running, the window shown or hidden, and the two texts the window reports receiving.
const QString kMainStart = QStringLiteral("[Quillon自身相关]main start");
const QString kAlreadyRunning = QStringLiteral("[Quillon自身相关]已经有Quillon的实例存在，本实例退出");
const QString kShown = QStringLiteral("Mainwin::SetMainWindowVisible: shown");
const QString kHidden = QStringLiteral("Mainwin::SetMainWindowVisible: hidden");
const QString kGotExit = QStringLiteral("got WM_COPYDATA \"exit\" (5 bytes)");
const QString kGotBingToTop = QStringLiteral("got WM_COPYDATA \"bingtotop\" (10 bytes)");

// The line naming the start mode chosen from the command line's tail: 1, 2 or 3 in the cases
// below.
QString modeLine(int mode) { return QStringLiteral("Mainwin::ShowWindow4CommandLine: %1").arg(mode); }

// Ends a running program with `signo`: its exit code, -1 when it did not exit.
int stop(QProcess& process, int signo = SIGTERM) {
  ::kill(static_cast<pid_t>(process.processId()), signo);
  // Answers -1 both when the program outlives the scaled wait and when it ends by a signal it did
  // not handle, since exitStatus is then not NormalExit; a clean stop gives its exit code.
  if (!process.waitForFinished(testwait::ScaledMs(ProgramSandbox::kWaitMs)) || process.exitStatus() != QProcess::NormalExit) return -1;
  return process.exitCode();
}

// Starts the program; returns once its window takes messages and start-up is
// through (null when it never gets there).
std::unique_ptr<QProcess> startInstance(const ProgramSandbox& sandbox, const QStringList& arguments) {
  auto process = sandbox.start(arguments);
  // Both the shown and the hidden line start with this text, so the wait ends whether the start
  // mode shows the window or puts it in the tray.
  if (!sandbox.waitForWindow() || !sandbox.waitForLog(QStringLiteral("Mainwin::SetMainWindowVisible"))) return nullptr;
  return process;
}

// Sends one text message to the sandbox's window, as another program would.
bool sendToWindow(const ProgramSandbox& sandbox, const QByteArray& text) {
  quillon::MessageWindowLink link(quillon::MessageWindowLink::kDefaultTimeoutMs, sandbox.runtimeFolder());
  // Fails without sending when no window of that name is found in the runtime folder.
  return link.find(QStringLiteral("ZarvaneQuillon")) && link.send(quillon::CopyData::fromText(text));
}

// The line the program last wrote.
QString lastLine(const ProgramSandbox& sandbox) {
  const QStringList lines = sandbox.logLines();
  return lines.isEmpty() ? QString() : lines.last();
}

// What the program wrote after its first `count` lines.
QString linesAfter(const ProgramSandbox& sandbox, int count) { return sandbox.logLines().mid(count).join('\n'); }

// One command line and the start mode the program should pick for it.
struct Tail {
  const char* name;
  QStringList arguments;
  int mode;  // 0: none
};

// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& out, const Tail& tail) { return out << tail.name; }

const Tail kTails[] = {
    {"start", {"start"}, 1},
    {"restart", {"restart"}, 1},
    {"exit", {"exit"}, 2},
    {"tray", {"tray"}, 3},
    {"TrayCapital", {"Tray"}, 0},
    {"STARTCapitals", {"START"}, 0},
    {"trayAndSpace", {"tray "}, 0},
    {"none", {}, 0},
    {"trayAndNoBreakSpace", {QStringLiteral("tray\u00a0")}, 0},
    {"noBreakSpaceThenTray", {QStringLiteral("x\u00a0tray")}, 3},
    {"wordsThenStart", {"--flag", QStringLiteral("启动"), "start"}, 1},
    {"startThenMore", {"start", "more"}, 0},
};

class FirstInstance : public ::testing::TestWithParam<Tail> {};

TEST_P(FirstInstance, HonoursTheTailOfItsCommandLine) {
  const Tail& tail = GetParam();
  ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.ready());
  auto program = startInstance(sandbox, tail.arguments);
  ASSERT_TRUE(program);
  ASSERT_EQ(stop(*program), 0);

  const QString log = sandbox.log();
  EXPECT_EQ(log.count(kMainStart), 1);
  EXPECT_TRUE(log.contains(QStringLiteral("[Quillon自身相关]LXApplication initialize finished")));
  EXPECT_FALSE(log.contains(kAlreadyRunning));
  // Exactly the expected mode line appears; mode 0 expects none of the three.
  for (int mode = 1; mode <= 3; ++mode) EXPECT_EQ(log.contains(modeLine(mode)), mode == tail.mode) << mode;
  EXPECT_EQ(log.contains(QStringLiteral("托盘显示")), tail.mode == 3);
  // "exit" goes to the program's own window, in-process, and changes nothing there.
  EXPECT_EQ(log.count(kGotExit), tail.mode == 2 ? 1 : 0);
  // Only the tray mode starts hidden; every other case, mode 0 included, shows the window.
  EXPECT_EQ(log.contains(kShown), tail.mode != 3);
  EXPECT_EQ(log.contains(kHidden), tail.mode == 3);
}

// The case names become the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Tails, FirstInstance, ::testing::ValuesIn(kTails),
                         [](const auto& info) { return std::string(info.param.name); });

class SecondInstance : public ::testing::TestWithParam<Tail> {};

// A first instance is started with no arguments, then the program is run again with each tail;
// mode 3 alone keeps the second instance from handing over.
TEST_P(SecondInstance, HandsOverUnlessStartedForTheTray) {
  const Tail& tail = GetParam();
  ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.ready());
  auto first = startInstance(sandbox, {});
  ASSERT_TRUE(first);

  // run waits for the second instance, which must exit with 0 whether or not it hands over.
  ASSERT_EQ(sandbox.run(tail.arguments), 0);
  const bool handsOver = tail.mode != 3;
  if (handsOver) {
    // Waited for before stopping the first instance, so the counts below see the hand-over.
    EXPECT_TRUE(sandbox.waitForLog(QStringLiteral("quil has been started 4")));
  }
  ASSERT_EQ(stop(*first), 0);

  const QString log = sandbox.log();
  // Both instances write to one log: two start lines, and one already-running line from the
  // second.
  EXPECT_EQ(log.count(kMainStart), 2);
  EXPECT_EQ(log.count(kAlreadyRunning), 1);
  EXPECT_EQ(log.contains(QStringLiteral("quil has been started 2")), !handsOver);
  EXPECT_EQ(log.contains(QStringLiteral("quil has been started 3")), handsOver);
  // Handing over reaches the running window as one "bingtotop" message, never "exit".
  EXPECT_EQ(log.count(kGotBingToTop), handsOver ? 1 : 0);
  EXPECT_FALSE(log.contains(kGotExit));
  // The second instance builds nothing: no start mode, no second initialisation.
  EXPECT_EQ(log.count(QStringLiteral("LXApplication initialize finished")), 1);
  EXPECT_FALSE(log.contains(QStringLiteral("ShowWindow4CommandLine")));
}

INSTANTIATE_TEST_SUITE_P(Tails, SecondInstance, ::testing::ValuesIn(kTails),
                         [](const auto& info) { return std::string(info.param.name); });

// With the window socket deleted, the lock still marks an instance running: the second one logs
// that, finds no window, writes no started line and still exits 0.
TEST(SecondInstance, FindingNoWindowExitsQuietly) {
  ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.ready());
  auto first = startInstance(sandbox, {});
  ASSERT_TRUE(first);
  ASSERT_TRUE(QFile::remove(sandbox.windowSocket()));  // the window is gone, the instance is not

  ASSERT_EQ(sandbox.run({"start"}), 0);
  ASSERT_EQ(stop(*first), 0);
  const QString log = sandbox.log();
  EXPECT_EQ(log.count(kAlreadyRunning), 1);
  EXPECT_FALSE(log.contains(QStringLiteral("quil has been started")));
}

// A log left by an earlier run is replaced by the first instance and appended to by the second
// one.
TEST(StartupLog, FirstInstanceStartsAfreshAndOthersAppend) {
  ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.ready());
  QDir().mkpath(sandbox.programFolder() + QStringLiteral("log"));
  QFile old(sandbox.logPath());
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write(QByteArray(4096, 'x') + "\nline of an earlier run\n");
  old.close();

  auto first = startInstance(sandbox, {});
  ASSERT_TRUE(first);
  EXPECT_FALSE(sandbox.log().contains(QStringLiteral("earlier run")));

  ASSERT_EQ(sandbox.run({"start"}), 0);
  ASSERT_TRUE(sandbox.waitForLog(QStringLiteral("quil has been started 4")));
  // Snapshot taken after the second instance is done, to check that later writes only add lines.
  const QStringList before = sandbox.logLines();

  // The running instance writes on; what the second one wrote stays where it is.
  ASSERT_TRUE(sendToWindow(sandbox, "bingtotop"));
  ASSERT_TRUE(sendToWindow(sandbox, "bingtotop"));
  ASSERT_EQ(stop(*first), 0);

  const QStringList lines = sandbox.logLines();
  ASSERT_GT(lines.size(), before.size());
  EXPECT_EQ(lines.mid(0, before.size()), before);
  EXPECT_EQ(lines.filter(kAlreadyRunning).size(), 1);
  // Three: one from the second instance's hand-over and the two sent above.
  EXPECT_EQ(sandbox.log().count(kGotBingToTop), 3);
  // Every line, from either instance, is a timestamp with milliseconds, a bracketed field, "INFO
  // root", a source file and its line, then the text.
  const QRegularExpression shape(QStringLiteral(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[[^\]]+\] INFO root - [A-Za-z]+\.cpp\(\d+\) : .+$)"));
  for (const QString& line : lines) EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();
  EXPECT_FALSE(sandbox.log().contains(QStringLiteral("null")));
}

// One start mode and whether an "exit" message should hide its window.
struct MessageCase {
  const char* name;
  QStringList arguments;
  bool exitHides;
};

std::ostream& operator<<(std::ostream& out, const MessageCase& c) { return out << c.name; }

class WindowMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(WindowMessages, ExitHidesOnlyAWindowStartedWithStart) {
  const MessageCase& c = GetParam();
  ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.ready());
  auto program = startInstance(sandbox, c.arguments);
  ASSERT_TRUE(program);

  // Delivery is synchronous: once send() returns, the window has acted.
  int before = sandbox.logLines().size();
  ASSERT_TRUE(sendToWindow(sandbox, "exit"));
  // Only the lines written since before the send, so earlier shown or hidden lines cannot match.
  QString wrote = linesAfter(sandbox, before);
  EXPECT_TRUE(wrote.contains(kGotExit)) << wrote.toStdString();
  // By the cases below, only a window started with "start" hides on "exit"; with no argument or
  // "tray", no hidden line follows.
  EXPECT_EQ(wrote.contains(kHidden), c.exitHides) << wrote.toStdString();
  before = sandbox.logLines().size();
  ASSERT_TRUE(sendToWindow(sandbox, "bingtotop"));
  wrote = linesAfter(sandbox, before);
  EXPECT_TRUE(wrote.contains(kShown)) << wrote.toStdString();
  ASSERT_TRUE(sendToWindow(sandbox, "something else"));
  // Each logged size is the text's length plus one: "exit" 5, "bingtotop" 10, "something else" 15.
  EXPECT_TRUE(lastLine(sandbox).contains(QStringLiteral("got WM_COPYDATA \"something else\" (15 bytes)")));
  EXPECT_EQ(stop(*program), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowMessages,
                         ::testing::Values(MessageCase{"start", {"start"}, true}, MessageCase{"none", {}, false},
                                           MessageCase{"tray", {"tray"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowMessages, AKilledInstanceLeavesADeadSocketTheNextOneReplaces) {
  ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.ready());
  auto killed = startInstance(sandbox, {});
  ASSERT_TRUE(killed);
  // QProcess::kill sends SIGKILL, so the program cannot remove its socket file; the file must
  // still be there.
  killed->kill();
  killed->waitForFinished(testwait::ScaledMs(ProgramSandbox::kWaitMs));
  ASSERT_TRUE(QFileInfo::exists(sandbox.windowSocket()));

  QElapsedTimer elapsed;
  elapsed.start();
  // find must give up on the dead socket within its 3000 ms timeout plus 2000 ms slack rather than
  // hang.
  quillon::MessageWindowLink link(3000, sandbox.runtimeFolder());
  EXPECT_FALSE(link.find(QStringLiteral("ZarvaneQuillon")));
  EXPECT_LT(elapsed.elapsed(), 3000 + 2000);

  // The lock died with the process: the next start is a first instance again.
  auto next = startInstance(sandbox, {});
  ASSERT_TRUE(next);
  // A second run with no arguments hands over to the new instance, which logs the "bingtotop"
  // message.
  ASSERT_EQ(sandbox.run({}), 0);
  EXPECT_TRUE(sandbox.waitForLog(kGotBingToTop));
  EXPECT_EQ(stop(*next), 0);
  // One, not two: the new first instance started the log afresh, dropping the killed one's lines.
  EXPECT_EQ(sandbox.log().count(QStringLiteral("LXApplication initialize finished")), 1);
}

class CleanExit : public ::testing::TestWithParam<int> {};

TEST_P(CleanExit, OnTerminationSignals) {
  ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.ready());
  auto program = startInstance(sandbox, {});
  ASSERT_TRUE(program);
  EXPECT_EQ(stop(*program, GetParam()), 0);
  // The loop quits, then the main window goes as on any normal exit.
  EXPECT_TRUE(sandbox.log().contains(QStringLiteral("signal %1 received, quitting").arg(GetParam())));
  EXPECT_TRUE(lastLine(sandbox).endsWith(QStringLiteral("[Quillon自身相关]程序正常退出")))
      << lastLine(sandbox).toStdString();
  // Unlike after SIGKILL, a clean exit leaves no window socket behind.
  EXPECT_FALSE(QFileInfo::exists(sandbox.windowSocket()));
}

INSTANTIATE_TEST_SUITE_P(Signals, CleanExit, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT"); });

// In sanitizer builds the test only checks the -1 install line, stops the program with SIGTERM and
// skips the rest.
TEST(CrashDump, AFatalSignalLeavesADumpAndBothLogLines) {
  ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.ready());
  auto program = startInstance(sandbox, {"start"});
  ASSERT_TRUE(program);
#if defined(QUILLON_ASAN_BUILD) || defined(__SANITIZE_THREAD__)
  // The sanitizers keep their own fatal-signal handlers: the line says none is installed.
  EXPECT_TRUE(sandbox.log().contains(QStringLiteral("[程序异常]set crash dump function:-1")));
  ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
  EXPECT_TRUE(program->waitForFinished(testwait::ScaledMs(ProgramSandbox::kWaitMs)));
  GTEST_SKIP() << "no crash handler in sanitizer builds";
#endif
  EXPECT_TRUE(sandbox.log().contains(QStringLiteral("[程序异常]set crash dump function:0")));

  ::kill(static_cast<pid_t>(program->processId()), SIGSEGV);
  // After SIGSEGV the process must end as a crash, leave exactly one dump file and write both dump
  // lines.
  ASSERT_TRUE(program->waitForFinished(testwait::ScaledMs(ProgramSandbox::kWaitMs)));
  EXPECT_EQ(program->exitStatus(), QProcess::CrashExit);

  const QStringList dumps = QDir(sandbox.programFolder() + QStringLiteral("dump")).entryList(QDir::Files);
  ASSERT_EQ(dumps.size(), 1) << dumps.join(' ').toStdString();
  // Dump name: eight digits, an underscore, six digits, then ".dmp".
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}\\.dmp$")).match(dumps[0]).hasMatch());
  const QString log = sandbox.log();
  EXPECT_TRUE(log.contains(QStringLiteral("[程序异常]程序crash了，开始生成dump begin")));
  EXPECT_TRUE(log.contains(QStringLiteral("[程序异常]程序crash了，开始生成dump end")));
}

TEST(NoRuntimeFolder, TheProgramRunsAsTheFirstInstance) {
  ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.ready());
  // Owner rwx plus read and search for others: by the log lines below, the program then runs
  // without the lock and without window messages.
  ASSERT_TRUE(QFile::setPermissions(sandbox.runtimeFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                                 QFileDevice::ExeOther));
  auto program = sandbox.start({"start"});
  // Waits for the shown line, not the window, since no window socket is made in this case.
  ASSERT_TRUE(sandbox.waitForLog(kShown));
  EXPECT_EQ(stop(*program), 0);
  const QString log = sandbox.log();
  EXPECT_TRUE(log.contains(QStringLiteral("single-instance lock unavailable")));
  EXPECT_TRUE(log.contains(QStringLiteral("window messages unavailable")));
  EXPECT_TRUE(log.contains(modeLine(1)));
  EXPECT_FALSE(QFileInfo::exists(sandbox.windowSocket()));
}

}  // namespace
