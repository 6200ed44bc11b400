// The program's own update, end to end: the real program on a private X server gets
// a software list from a test push server that names a newer version of itself,
// downloads its update pack from nginx, and offers it in the update box. "升级"
// starts the updater and ends the program; the updater waits for it, replaces its
// files, raises the registry's version and starts it again.
#include "DemoWebSite.h"
#include "Loopback.h"
#include "ProgramSandbox.h"
#include "TestPacks.h"
#include "XvfbDisplay.h"
#include "platform/RegistryStore.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

#include "QStringPrinter.h"
#include "WaitUntil.h"

namespace {

const QString kOwnId = QStringLiteral("1000");  // SOFTWAREID_QUIL of the demo's softwareinfo.ini
const QString kSubKey = QStringLiteral("Quillon");
const QString kNewVersion = QStringLiteral("1.1.0");
const QString kBoxTitle = QStringLiteral("升级提醒");
// The middle of "升级" (149, 89, 70 by 21) in the box.
constexpr int kUpgradeX = 184;
constexpr int kUpgradeY = 99;

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Runs a helper program to its end: true when it succeeded, its standard output in
// `out` when given.
bool RunTool(const QString& program, const QStringList& arguments, QString* out = nullptr,
             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setProcessEnvironment(env);
  process.start(program, arguments);
  const bool done = process.waitForFinished(testwait::ScaledMs(TestPacks::kScriptWaitMs)) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
  if (out) *out = QString::fromUtf8(process.readAllStandardOutput());
  return done;
}

bool Alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  // Not a zombie that no one has reaped yet.
  const QByteArray stat = Read(QStringLiteral("/proc/%1/stat").arg(pid));
  const int end = stat.lastIndexOf(')');
  return end > 0 && stat.size() > end + 2 && stat[end + 2] != 'Z';
}

// The software list's row of the program itself, as the push server's script has it.
QByteArray OwnRow(const QString& pack, const TestPacks::ListFigures& figures) {
  return QStringLiteral(
             "[server]\nonline_count=1\n"
             "[software1]\nl_serial_no=1\nvc_soft_id=%1\nvc_soft_name=Quillon\nvc_sofr_exename=quillon\n"
             "l_soft_type=1\nvc_soft_version=%2\nvc_newpacksoft_version=%2\nl_soft_builddate=20261210\n"
             "l_soft_size=1024\nl_downnumber=0\nvc_newpack_downpath=%3\nvc_updatepack_downpath=%3\n"
             "vc_soft_regeditpath=%4\nvc_softexefile_md5=\nc_soft_installpro=0\n"
             "vc_newpack_xmlcrccode=%5\nl_newpack_xmlsize=%6\nvc_updatepack_xmlcrccode=%5\nl_updatepack_xmlsize=%6\n")
      .arg(kOwnId, kNewVersion, pack, kSubKey, figures.xmlCrc)
      .arg(figures.xmlSize)
      .toLatin1();
}

class SelfUpdateProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.ready());
    ASSERT_TRUE(sandbox.ready());
    const QString prog = sandbox.programFolder();
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_BIN_DIR "/Updater.exe"), prog + QStringLiteral("Updater.exe")));
    installed = Read(prog + QStringLiteral("quillon"));
    ASSERT_FALSE(installed.isEmpty());

    // The update pack: the program with bytes more at its end (still the same
    // program to run, but a changed file to replace) and release notes.
    const QString source = packs.source() + QLatin1Char('/') + kOwnId;
    ASSERT_TRUE(QDir().mkpath(source + QStringLiteral("/update")));
    ASSERT_TRUE(Write(source + QStringLiteral("/version"), kNewVersion.toLatin1() + '\n'));
    updated = installed + "\n# " + kNewVersion.toLatin1() + '\n';
    ASSERT_TRUE(Write(source + QStringLiteral("/update/quillon"), updated));
    ASSERT_TRUE(Write(source + QStringLiteral("/update/升级说明.txt"), "1.1.0\n"));
    ASSERT_TRUE(packs.Make());
    site = std::make_unique<DemoWebSite>(work.path() + QStringLiteral("/site"), packs.server());
    ASSERT_TRUE(site->running());

    // The program installed, one version older than the list's.
    const quillon::RegistryStore registry(registryRoot());
    ASSERT_TRUE(registry.setUninstallString(kSubKey, QStringLiteral("InstallLocation"), prog));
    ASSERT_TRUE(registry.setUninstallString(kSubKey, QStringLiteral("DisplayVersion"), QStringLiteral("1.0.0")));

    const QString script = work.path() + QStringLiteral("/push.ini");
    ASSERT_TRUE(Write(script, OwnRow(PackAddress(site->webPort()), packs.figures(kOwnId, QStringLiteral("update")))));
    push.setProcessChannelMode(QProcess::MergedChannels);
    push.start(QStringLiteral(QUILLON_BIN_DIR "/n4push_server"),
               {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--script"), script});
    static const QRegularExpression listening(QStringLiteral("listening 127\\.0\\.0\\.1:(\\d+)"));
    QString out;
    QDeadlineTimer deadline(testwait::ScaledMs(ProgramSandbox::kWaitMs));
    while (!listening.match(out).hasMatch() && !deadline.hasExpired() && push.state() != QProcess::NotRunning) {
      push.waitForReadyRead(100);
      out += QString::fromUtf8(push.readAll());
    }
    const QString pushPort = listening.match(out).captured(1);
    ASSERT_FALSE(pushPort.isEmpty()) << out.toStdString();
    ASSERT_TRUE(RunTool(QStringLiteral(QUILLON_SOURCE_DIR "/demo/make-conf.sh"),
                    {QStringLiteral(QUILLON_BIN_DIR "/lx_pack"), prog, pushPort, QString::number(site->webPort())}));
    ASSERT_TRUE(QFile::exists(prog + QStringLiteral("conf/softwareinfo.ini.rar")));
  }

  void TearDown() override {
    if (restarted > 0 && Alive(restarted)) ::kill(restarted, SIGKILL);
    push.terminate();
    if (!push.waitForFinished(testwait::ScaledMs(ProgramSandbox::kWaitMs))) push.kill();
  }

  // The address list of the update pack in the software list.
  virtual QString PackAddress(int webPort) const { return TestPacks::DownPath(webPort, kOwnId, QStringLiteral("update")); }

  QString registryRoot() const { return work.path() + QStringLiteral("/registry"); }
  QString updaterLog() const { return QString::fromUtf8(Read(sandbox.programFolder() + QStringLiteral("Updater.log"))); }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = display.programEnvironment(sandbox.environment());
    env.insert(QStringLiteral("QUILLON_REGISTRY"), registryRoot());
    env.insert(QStringLiteral("QUILLON_KEY_FILE"), work.path() + QStringLiteral("/key"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), work.path() + QStringLiteral("/data"));
    return env;
  }

  // xdotool on the test's X server; true when it succeeded.
  bool xdotool(const QStringList& arguments, QString* out = nullptr) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    return RunTool(QStringLiteral("xdotool"), arguments, out, env);
  }
  // The X window of the update box; "" while there is none.
  QString boxWindow() const {
    QString out;
    if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), kBoxTitle}, &out))
      return QString();
    return out.section(QLatin1Char('\n'), 0, 0).trimmed();
  }

  XvfbDisplay display;
  ProgramSandbox sandbox;
  QTemporaryDir work;
  TestPacks packs{work.path() + QStringLiteral("/packs")};
  std::unique_ptr<DemoWebSite> site;
  QProcess push;
  QByteArray installed;
  QByteArray updated;
  pid_t restarted = 0;
};

TEST_F(SelfUpdateProcess, UpgradeQuitsReplacesTheProgramAndStartsItAgain) {
  const QString prog = sandbox.programFolder();
  auto first = sandbox.start({}, environment());
  ASSERT_TRUE(first->waitForStarted());

  // The box is up and nothing has started yet.
  QString box;
  ASSERT_TRUE(WaitUntil([&] { return !(box = boxWindow()).isEmpty(); }, ProgramSandbox::kWaitMs)) << sandbox.log().toStdString();
  EXPECT_EQ(first->state(), QProcess::Running);
  EXPECT_FALSE(QFile::exists(prog + QStringLiteral("Updater.log")));
  EXPECT_EQ(Read(prog + QStringLiteral("quillon")), installed);

  ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), box, QString::number(kUpgradeX),
                       QString::number(kUpgradeY), QStringLiteral("click"), QStringLiteral("1")}));
  EXPECT_EQ(sandboxprocess::Finish(*first), 0) << sandbox.log().toStdString();

  // The updater saw the program end, installed the pack and started it again.
  static const QRegularExpression started(QStringLiteral("started \\S+ \\(process (\\d+)\\)"));
  ASSERT_TRUE(WaitUntil([&] { return started.match(updaterLog()).hasMatch(); }, ProgramSandbox::kWaitMs))
      << updaterLog().toStdString();
  restarted = static_cast<pid_t>(started.match(updaterLog()).captured(1).toInt());
  const QString log = updaterLog();
  EXPECT_TRUE(log.contains(QStringLiteral(" /r Quillon /c /b /a"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("the program has ended"))) << log.toStdString();
  EXPECT_EQ(Read(prog + QStringLiteral("quillon")), updated);
  EXPECT_TRUE(QFileInfo(prog + QStringLiteral("quillon")).isExecutable());
  EXPECT_EQ(Read(prog + QStringLiteral("升级说明.txt")), "1.1.0\n");
  const auto key = quillon::RegistryStore(registryRoot()).openUninstallKey(kSubKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->readString(QStringLiteral("DisplayVersion"), 260).value_or(QString()), kNewVersion);

  // The new program runs, with no arguments, from its folder, and a SIGTERM ends it.
  ASSERT_TRUE(sandbox.waitForWindow());
  ASSERT_TRUE(Alive(restarted));
  EXPECT_EQ(Read(QStringLiteral("/proc/%1/cmdline").arg(restarted)), (prog + QStringLiteral("quillon")).toUtf8() + '\0');
  EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(restarted)).symLinkTarget() + QLatin1Char('/'), prog);
  ::kill(restarted, SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return !Alive(restarted); }, ProgramSandbox::kWaitMs));
}

const QString kGivenUp = QStringLiteral("[软件下载]重试次数超过4次，不再重试");

// An update that cannot be fetched: its download is given up, and the program goes
// on without an update box.
class SelfUpdateGivenUp : public SelfUpdateProcess {
 protected:
  // Starts the program and answers its log once the give-up line is in it; "" when
  // it did not come.
  QString RunUntilGivenUp(const QProcessEnvironment& env) {
    program = sandbox.start({}, env);
    if (!program->waitForStarted()) return QString();
    if (!WaitUntil([&] { return sandbox.log().contains(kGivenUp); }, ProgramSandbox::kWaitMs)) return QString();
    return sandbox.log();
  }
  // No update box, the program runs, and a SIGTERM ends it cleanly.
  void ExpectItGoesOnAndEndsCleanly() {
    EXPECT_TRUE(boxWindow().isEmpty());
    EXPECT_EQ(program->state(), QProcess::Running);
    program->terminate();
    EXPECT_EQ(sandboxprocess::Finish(*program), 0) << sandbox.log().toStdString();
  }

  std::unique_ptr<QProcess> program;
};

// Behind an address that gives no server to race (only "http://" is read as a
// scheme): every start fails at once, four restarts, then the download is given up.
class SelfUpdateWithoutServer : public SelfUpdateGivenUp {
 protected:
  QString PackAddress(int webPort) const override {
    return QStringLiteral("https://127.0.0.1:%1/packs/%2/update/").arg(webPort).arg(kOwnId);
  }
};

TEST_F(SelfUpdateWithoutServer, IsGivenUpAfterFiveFailures) {
  const QString log = RunUntilGivenUp(environment());
  ASSERT_FALSE(log.isEmpty()) << sandbox.log().toStdString();
  const QString unusable = QStringLiteral("[软件下载]软件%1的下载地址不可用，下载失败：%2").arg(kOwnId, PackAddress(site->webPort()));
  EXPECT_EQ(log.count(unusable), 5) << log.toStdString();
  EXPECT_EQ(log.count(kGivenUp), 1);
  EXPECT_EQ(log.count(QStringLiteral("[软件下载]updater下载测速开始")), 0);
  ExpectItGoesOnAndEndsCleanly();
}

// From a server where nothing listens: no race is ever won, each failure restarts
// the download, the fifth gives it up.
class SelfUpdateFromADeadServer : public SelfUpdateGivenUp {
 protected:
  QString PackAddress(int) const override { return TestPacks::DownPath(nobody.port(), kOwnId, QStringLiteral("update")); }
  const httptest::RefusingPort nobody;
};

TEST_F(SelfUpdateFromADeadServer, IsGivenUpAfterFiveFailedRaces) {
  QProcessEnvironment env = environment();
  env.insert(QStringLiteral("GRABKIT_RACE_TIMEOUT_MS"), QStringLiteral("1000"));
  const QString log = RunUntilGivenUp(env);
  ASSERT_FALSE(log.isEmpty()) << sandbox.log().toStdString();
  EXPECT_EQ(log.count(QStringLiteral("[软件下载]updater下载测速开始")), 5) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("[软件下载]测速返回失败")), 5);
  EXPECT_EQ(log.count(kGivenUp), 1);
  EXPECT_EQ(log.count(QStringLiteral("[软件下载]旗标文件下载，测速返回成功")), 0);
  ExpectItGoesOnAndEndsCleanly();
}

}  // namespace
