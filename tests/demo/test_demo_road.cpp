// A user's whole road through the real program and real peers, as `./run demo`
// runs it: the demo (demo/run-demo.sh) on a private X server, driving its road
// itself (demo/road.sh) and ending the program when it is done. Nginx serves the
// site and the packs, two test push servers race, microsocks is the download proxy.
// The checks read only what can be seen from outside the program: the windows as
// the X server placed them, screenshots, the program's and the peers' logs, the
// registry store, the files on disk.
#include "PollUntil.h"
#include "QStringPrinter.h"
#include "XvfbDisplay.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/types.h>

namespace {

using namespace std::chrono_literals;

constexpr int kPopupWidth = 260;
constexpr int kPopupHeight = 170;
const QString kClient = QStringLiteral("1003");  // not installed at the start; SOFTWAREID_KC
const QString kUpdated = QStringLiteral("1002");  // installed and old at the start

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
QString ReadText(const QString& path) { return QString::fromUtf8(Read(path)); }

std::string Text(const QList<int>& figures) {
  std::string text;
  for (int figure : figures) text += std::to_string(figure) + ' ';
  return text;
}

// The numbers of the road.log line "<what> <name> <n>...", empty when there is none.
QList<int> Figures(const QString& roadLog, const QString& what, const QString& name) {
  for (const QString& line : roadLog.split(QLatin1Char('\n'))) {
    QStringList words = line.split(QLatin1Char(' '));
    if (words.size() < 3 || words[0] != what || words[1] != name) continue;
    QList<int> figures;
    for (int i = 2; i < words.size(); ++i) figures << words[i].toInt();
    return figures;
  }
  return {};
}

// The mean difference per colour channel between the screenshot's region and the
// picture, 255 when the region lies outside the screenshot.
double Difference(const QImage& shot, const QRect& region, const QString& picturePath) {
  const QImage picture = QImage(picturePath).convertToFormat(QImage::Format_RGB32);
  if (picture.isNull() || picture.size() != region.size() || !shot.rect().contains(region)) return 255;
  const QImage part = shot.copy(region).convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb a = part.pixel(x, y);
      const QRgb b = picture.pixel(x, y);
      sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    }
  }
  return sum / (3.0 * picture.width() * picture.height());
}

// The index of the first line at or after `from` that holds `text`; -1 when none.
int Find(const QStringList& lines, const QString& text, int from = 0) {
  for (int i = std::max(from, 0); i < lines.size(); ++i) {
    if (lines[i].contains(text)) return i;
  }
  return -1;
}

class DemoRoad : public ::testing::Test {
 protected:
  QString demo() const { return work.path() + QStringLiteral("/demo"); }
  QString program() const { return demo() + QStringLiteral("/program/"); }
  QString road() const { return ReadText(demo() + QStringLiteral("/road.log")); }
  QStringList logLines() const {
    return ReadText(program() + QStringLiteral("log/info.log")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  QString registryRoot() const { return demo() + QStringLiteral("/registry"); }
  QString registryValue(const QString& id, const QString& name) const {
    const auto key = quillon::RegistryStore(registryRoot()).openUninstallKey(QStringLiteral("QuillonDemo") + id);
    return key ? key->readString(name, 260).value_or(QString()) : QString();
  }
  QString output() const { return ReadText(work.path() + QStringLiteral("/demo-output.log")); }

  // Runs the demo to its end: its exit code, -1 when it did not end in time.
  int RunDemo() {
    QProcessEnvironment env = display.programEnvironment(QProcessEnvironment::systemEnvironment());
    for (const char* own : {"QUILLON_REGISTRY", "QUILLON_KEY_FILE", "QUILLON_RUNTIME_DIR", "XDG_DATA_HOME"})
      env.remove(QLatin1String(own));  // the demo sets its own
    env.insert(QStringLiteral("QUILLON_DEMO_DIR"), demo());
    env.insert(QStringLiteral("QUILLON_DEMO_ROAD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QUILLON_DEMO_ROAD_EXIT"), QStringLiteral("1"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.setStandardOutputFile(work.path() + QStringLiteral("/demo-output.log"));
    run.setStandardInputFile(QProcess::nullDevice());
    // In a process group of its own (setsid runs it in place), so that a demo that
    // hangs can be ended with its program, its servers and its road.
    run.start(QStringLiteral("setsid"), {QStringLiteral("bash"), QStringLiteral(QUILLON_SOURCE_DIR "/demo/run-demo.sh"),
                                         QStringLiteral(QUILLON_BUILD_DIR)});
    // The road's own stages have their limits; this one only keeps a hung demo from
    // hanging the test.
    const int limit = static_cast<int>(testwait::Scaled(std::chrono::milliseconds(12min)).count());
    if (!run.waitForFinished(limit)) {
      ::kill(-static_cast<pid_t>(run.processId()), SIGTERM);
      if (!run.waitForFinished(20000)) ::kill(-static_cast<pid_t>(run.processId()), SIGKILL);
      run.waitForFinished();
      return -1;
    }
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
  }

  XvfbDisplay display;
  QTemporaryDir work;
};

TEST_F(DemoRoad, FromANoticeToAnInstalledUpdatedAndLaunchedClient) {
  ASSERT_TRUE(display.ready());
  ASSERT_TRUE(work.isValid());
  ASSERT_EQ(RunDemo(), 0) << output().right(6000).toStdString() << "\nX server "
                          << (display.running() ? "running" : "gone") << ":\n"
                          << display.serverLog().right(3000).toStdString();
  ASSERT_TRUE(road().endsWith(QStringLiteral("road done\n"))) << road().toStdString() << "\n" << output().right(6000).toStdString();
  const QStringList lines = logLines();

  {
    SCOPED_TRACE("the two pop-ups, at rest at the bottom right of the screen as the X server has them");
    const QList<int> place{1280 - kPopupWidth, 1024 - kPopupHeight, kPopupWidth, kPopupHeight};
    EXPECT_EQ(Figures(road(), QStringLiteral("popup"), QStringLiteral("switch")), place);
    EXPECT_EQ(Figures(road(), QStringLiteral("popup"), QStringLiteral("upgrade")), place);
    // Received, then shown, in the road's order.
    int at = 0;
    for (const char* step : {"[主推相关]收到灾备切换公告", "[主推相关]收到软件升级公告", "[主推相关]浮出软件切换",
                             "[主推相关]浮出软件升级"}) {
      at = Find(lines, QString::fromUtf8(step), at);
      EXPECT_GE(at, 0) << step;
    }
  }

  {
    SCOPED_TRACE("1003's full pack: its list, rising progress, every file, its installer");
    const int list = Find(lines, QStringLiteral("CGrabkitMgr::GetLocalFullPath:%1download/packs/%2/full/").arg(program(), kClient));
    ASSERT_GE(list, 0);
    const int done = Find(lines, QStringLiteral("[软件下载]全部文件下载完成"), list);
    ASSERT_GT(done, list);
    static const QRegularExpression progress(QStringLiteral("\\[软件下载\\]更新进度条 begin, 百分比:(\\d+),"));
    QList<int> percents;
    for (int i = list; i < done; ++i) {
      const auto match = progress.match(lines[i]);
      if (match.hasMatch()) percents << match.captured(1).toInt();
    }
    // Over several of grabkit's requests (the last step, "100", goes to the page
    // with the end of the download and has no line of its own).
    EXPECT_GE(percents.size(), 2) << Text(percents);
    for (int i = 0; i < percents.size(); ++i) {
      EXPECT_GT(percents[i], i == 0 ? 0 : percents[i - 1]) << Text(percents);
      EXPECT_LE(percents[i], 100) << Text(percents);
    }
    EXPECT_GT(Find(lines, QStringLiteral("[软件下载]执行安装包程序 begin"), done), done);

    // Every file of the pack arrived whole, and the installer put the client in place.
    const QString source = demo() + QStringLiteral("/pack-source/") + kClient + QStringLiteral("/full/");
    const QString downloaded = program() + QStringLiteral("download/packs/") + kClient + QStringLiteral("/full/");
    // grabkit's own log (the program's standard error, in the demo's output) names
    // each file it fetched and checked.
    const QString out = output();
    int files = 0;
    for (QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); ++files) {
      const QString rel = QDir(source).relativeFilePath(it.next());
      EXPECT_EQ(Read(downloaded + rel), Read(source + rel)) << rel.toStdString();
      EXPECT_TRUE(out.contains(QStringLiteral("] %1 crc check completed").arg(it.fileName()))) << rel.toStdString();
    }
    EXPECT_GE(files, 5);
    const QString folder = registryValue(kClient, QStringLiteral("InstallLocation"));
    EXPECT_EQ(folder, demo() + QStringLiteral("/data/quillon-demo/") + kClient + QLatin1Char('/'));
    EXPECT_EQ(Read(folder + QStringLiteral("hqkhd")), Read(source + QStringLiteral("hqkhd")));
  }

  {
    SCOPED_TRACE("1002's update pack, through the updater: the registry has the new version");
    const int list =
        Find(lines, QStringLiteral("CGrabkitMgr::GetLocalFullPath:%1download/packs/%2/update/").arg(program(), kUpdated));
    ASSERT_GE(list, 0);
    EXPECT_GT(Find(lines, QStringLiteral("[软件下载]调用updater.exe程序 begin"), list), list);
    EXPECT_TRUE(ReadText(program() + QStringLiteral("Updater.log")).contains(QStringLiteral("DisplayVersion of QuillonDemo1002 set to 1.8.0")));
    EXPECT_EQ(registryValue(kUpdated, QStringLiteral("DisplayVersion")), QStringLiteral("1.8.0"));
  }

  {
    SCOPED_TRACE("the downloads went through the SOCKS5 proxy");
    static const QRegularExpression webPort(QStringLiteral("WEB_PORT=(\\d+)"));
    const QString port = webPort.match(ReadText(demo() + QStringLiteral("/web-site/ports"))).captured(1);
    ASSERT_FALSE(port.isEmpty());
    const QString proxyLog = ReadText(demo() + QStringLiteral("/proxy/proxy.log"));
    // Two races for each of the two packs, besides the web-site race and the
    // program's own update at the start.
    EXPECT_GE(proxyLog.count(QStringLiteral(": connected to 127.0.0.1:") + port + QLatin1Char('\n')), 4) << proxyLog.toStdString();
  }

  {
    SCOPED_TRACE("1003's icon: its missing look before, its enabled look after the install");
    const QList<int> icon = Figures(road(), QStringLiteral("icon"), kClient);
    ASSERT_EQ(icon.size(), 4);
    const QRect region(icon[0], icon[1], icon[2], icon[3]);
    const QString skin = QStringLiteral(QUILLON_SOURCE_DIR "/resources/skin/");
    const QImage before(demo() + QStringLiteral("/road-1-switch-popup.png"));
    const QImage after(demo() + QStringLiteral("/road-5-icons.png"));
    ASSERT_FALSE(before.isNull());
    ASSERT_FALSE(after.isNull());
    EXPECT_LT(Difference(before, region, skin + QStringLiteral("kc1gray_ico.png")), 4.0);
    EXPECT_LT(Difference(after, region, skin + QStringLiteral("kc1_ico.png")), 4.0);
    EXPECT_GT(Difference(after, region, skin + QStringLiteral("kc1gray_ico.png")), 20.0);
  }

  {
    SCOPED_TRACE("a click on the icon started the client");
    const QString folder = registryValue(kClient, QStringLiteral("InstallLocation"));
    EXPECT_TRUE(ReadText(folder + QStringLiteral("started.txt")).startsWith(QStringLiteral("demo client 1003 5.0.2 started ")));
  }
}

}  // namespace
