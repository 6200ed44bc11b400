// A whole download over loopback: the real grabkit fetches a test pack from the
// demo's nginx through both phases, with the list thread between them; and a pack
// whose address the download refuses after its race.
#include "DownloadEndToEndFixture.h"
#include "LogCapture.h"
#include "Loopback.h"
#include "ProxyDaemon.h"
#include "TempFiles.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTest>

#include <algorithm>

#include <unistd.h>

namespace {

// What the test program holds open or runs.
int OpenSockets() {
  int n = 0;
  for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot)) {
    char target[256] = {};
    const QByteArray path = QByteArrayLiteral("/proc/self/fd/") + fd.toLatin1();
    const ssize_t length = ::readlink(path.constData(), target, sizeof target - 1);
    if (length > 0 && QByteArray(target, static_cast<int>(length)).startsWith("socket:")) ++n;
  }
  return n;
}
int Threads() { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

// Every file and folder below `top` but those in `skips` (folders ending in '/'),
// as "path digest" with a digest of each file's bytes, in order.
QStringList Tree(const QString& top, const QStringList& skips) {
  QStringList tree;
  QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString folder = path + QLatin1Char('/');
    if (std::any_of(skips.begin(), skips.end(), [&](const QString& skip) { return folder.startsWith(skip); })) continue;
    tree << path + QLatin1Char(' ') +
                (it.fileInfo().isDir() ? QStringLiteral("folder")
                                       : QCryptographicHash::hash(Read(path), QCryptographicHash::Sha1).toHex());
  }
  tree.sort();
  return tree;
}

TEST_F(DownloadEndToEnd, AFullPackDownloadsInBothPhases) {
  const QString id = QStringLiteral("1002");
  AddServedClient(id, SOFT_STATE_NOT_INSTALLED);
  manager->AddGrabkitProcess(id, PHASE_UPDATER);
  const bool ended = WaitUntil([&] { return !counted.isEmpty() && !manager->HasProcess(id); }, kDownloadWaitMs);
  const QStringList lines = emitted->Take();
  ASSERT_TRUE(ended) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(counted, QStringList({id})) << "one download count";
  EXPECT_TRUE(lines.contains(QStringLiteral("UpdateProgress(%1,100,10)").arg(id))) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(lines.contains(QStringLiteral("RetryProcess(%1)").arg(id)));
  EXPECT_EQ(manager->GetRetryCount(), 0);
  const QString got = PackFolder(id, SOFT_STATE_NOT_INSTALLED);
  const QString source = packs.source() + QStringLiteral("/%1/full/").arg(id);
  for (const char* name : {"ksjy", "setup.sh", "说明.txt", "数据/行情.dat", kAwkwardName}) {
    const QString file = QString::fromUtf8(name);
    EXPECT_EQ(Read(got + file), Read(source + file)) << name;
  }
}

// The same download through the SOCKS5 proxy of "connectinfo.ini", with its login
// (a login the proxy refuses: test_download_faults).
TEST_F(DownloadEndToEnd, AFullPackDownloadsThroughASocks5Proxy) {
  proxytest::ProxyDaemon proxy(proxytest::ProxyDaemon::Kind::Microsocks, (dir.path() + QStringLiteral("/socks")).toStdString(),
                               "quil", "sealed-plain");
  ASSERT_TRUE(proxy.running()) << proxy.log();
  UseProxy(proxy.port(), "sealed");
  const QString id = QStringLiteral("1003");
  AddServedClient(id, SOFT_STATE_NOT_INSTALLED);
  manager->AddGrabkitProcess(id, PHASE_UPDATER);
  const bool ended = WaitUntil([&] { return !counted.isEmpty() && !manager->HasProcess(id); }, kDownloadWaitMs);
  ASSERT_TRUE(ended) << emitted->Take().join(QLatin1Char('\n')).toStdString() << proxy.log();
  EXPECT_EQ(counted, QStringList({id}));
  const QString source = packs.source() + QStringLiteral("/%1/full/").arg(id);
  EXPECT_EQ(Read(PackFolder(id, SOFT_STATE_NOT_INSTALLED) + QStringLiteral("setup.sh")), Read(source + QStringLiteral("setup.sh")));
}

// A cancel at any point of the road leaves no process, no list thread and, once the
// race's time-outs have passed, no connection behind; nothing is counted.
TEST_F(DownloadEndToEnd, ACancelInEachPhaseLeavesNothingBehind) {
  qputenv("GRABKIT_CONNECT_TIMEOUT_MS", "1000");
  qputenv("GRABKIT_RACE_TIMEOUT_MS", "1500");
  const QString id = QStringLiteral("1004");
  AddServedClient(id, SOFT_STATE_NOT_INSTALLED);
  const int sockets = OpenSockets();
  const int threads = Threads();
  // The signal after which the cancel comes; "" at once, while the first race runs.
  for (const char* point : {"", "start_file_download_process(1004,1)", "GrabkitProcess(1004,2)",
                            "start_file_download_process(1004,2)"}) {
    SCOPED_TRACE(point);
    counted.clear();
    emitted->Take();
    QDir(DownloadRoot()).removeRecursively();
    manager->AddGrabkitProcess(id, PHASE_UPDATER);
    QStringList lines;
    if (*point) {
      ASSERT_TRUE(WaitUntil([&] { return (lines << emitted->Take()).contains(QLatin1String(point)); }, kDownloadWaitMs));
    }
    manager->CancelProcess(id);
    // A small pack may beat the cancel to its end; once the cancel has returned,
    // nothing of the download can end any more.
    const bool ended = (lines << emitted->Take()).contains(QStringLiteral("UpdateProgress(%1,100,10)").arg(id));
    EXPECT_FALSE(manager->HasProcess(id));
    EXPECT_TRUE(WaitUntil([&] { return OpenSockets() <= sockets && Threads() <= threads; }, 5000))
        << OpenSockets() << " sockets, " << Threads() << " threads";
    QTest::qWait(2000);  // past the race's time-out: nothing comes back
    EXPECT_FALSE(manager->HasProcess(id));
    if (!ended) {
      EXPECT_TRUE(counted.isEmpty()) << (lines << emitted->Take()).join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_LE(OpenSockets(), sockets);
  }
  qunsetenv("GRABKIT_CONNECT_TIMEOUT_MS");
  qunsetenv("GRABKIT_RACE_TIMEOUT_MS");
}

// Only the files whose installed copy differs from the list come down.
TEST_F(DownloadEndToEnd, AnUpdatePackFetchesOnlyChangedFiles) {
  const QString id = QStringLiteral("1002");
  AddServedClient(id, SOFT_STATE_NEED_UPDATE);
  const QString data = QString::fromUtf8("数据/行情.dat");
  WriteFile(InstallDir(id) + data, Read(packs.source() + QStringLiteral("/%1/full/").arg(id) + data));
  manager->AddGrabkitProcess(id, PHASE_UPDATER);
  const bool ended = WaitUntil([&] { return !counted.isEmpty() && !manager->HasProcess(id); }, kDownloadWaitMs);
  ASSERT_TRUE(ended) << emitted->Take().join(QLatin1Char('\n')).toStdString();
  const QString got = PackFolder(id, SOFT_STATE_NEED_UPDATE);
  EXPECT_FALSE(QFile::exists(got + data)) << "the installed copy matches";
  const QDir source(packs.source() + QStringLiteral("/%1/update/").arg(id));
  int fetched = 0;
  for (const QString& name : source.entryList(QDir::Files)) {
    EXPECT_EQ(Read(got + name), Read(source.filePath(name))) << name.toStdString();
    ++fetched;
  }
  EXPECT_GT(fetched, 0);
}

// A served file that does not match its list fails every try: four restarts from
// the list, then the download is given up, once.
TEST_F(DownloadEndToEnd, ADamagedFileRestartsFourTimesThenGivesUp) {
  const QString id = QStringLiteral("1002");
  AddServedClient(id, SOFT_STATE_NOT_INSTALLED);
  QFile served(packs.server() + QStringLiteral("/%1/full/ksjy.rar").arg(id));
  ASSERT_TRUE(served.open(QIODevice::ReadWrite));
  QByteArray bytes = served.readAll();
  ASSERT_GT(bytes.size(), 8);
  for (int i = bytes.size() / 2; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  ASSERT_TRUE(served.seek(0));
  ASSERT_EQ(served.write(bytes), bytes.size());
  served.close();

  manager->AddGrabkitProcess(id, PHASE_UPDATER);
  QStringList lines;
  const QString retry = QStringLiteral("RetryProcess(%1)").arg(id);
  ASSERT_TRUE(WaitUntil([&] { return (lines << emitted->Take()).contains(retry); }, kDownloadWaitMs))
      << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(WaitUntil([&] { return !manager->HasProcess(id); }));
  lines << emitted->Take();
  EXPECT_EQ(lines.count(retry), 1);
  EXPECT_EQ(lines.count(QStringLiteral("GrabkitProcess(%1,1)").arg(id)), 4);
  EXPECT_EQ(lines.count(QStringLiteral("GrabkitProcess(%1,2)").arg(id)), 5) << "each try reached the files";
  EXPECT_TRUE(counted.isEmpty());
  EXPECT_EQ(manager->GetRetryCount(), 0);
}

// A list whose entries climb out of the download root, by their folder or their
// name, with "..", with backslashes or from the root: each names a file that the
// server does serve, with its right CRC, so a download that followed the entry would
// succeed. Nothing outside the download root is made, changed or removed; the
// download ends one way or the other.
TEST_F(DownloadEndToEnd, AHostileFileListTouchesNothingOutsideTheRoot) {
  const QString id = QStringLiteral("1002");
  AddServedClient(id, SOFT_STATE_NOT_INSTALLED);
  WriteFile(dir.path() + QStringLiteral("/victim.txt"), "keep me\n");
  WriteFile(ProgramFolder() + QStringLiteral("victim.txt"), "keep me too\n");
  // The nginx state beside it changes with every request.
  const QStringList skips{DownloadRoot(), SiteFolder()};
  const QStringList before = Tree(dir.path(), skips);
  const QString served = packs.server() + QStringLiteral("/%1/full/").arg(id);
  const QString bait = QString::number(testfiles::crc32_of(Read(packs.source() + QStringLiteral("/%1/full/ksjy").arg(id)).toStdString()));
  const QString baitSize = QString::number(QFileInfo(served + QStringLiteral("ksjy.rar")).size());

  // From the pack's folder download/packs/1002/full/ four levels up is the program
  // folder, five the test's folder.
  const QString rooted = dir.path() + QLatin1Char('/');
  // `inside`: a rooted folder counts from the pack's folder, and the file comes
  // down there; every other list is refused and the download given up.
  const struct {
    QString name, path;
    bool inside;
  } cases[] = {
      {U("victim.txt"), U("../../../../"), false},
      {U("victim.txt"), U("../../../../../"), false},
      {U("../../../../../victim.txt"), QString(), false},
      {U("数据/../../../../../../victim.txt"), QString(), false},
      {U("victim.txt"), U("数据/../../../../../../"), false},
      {U("victim.txt"), U("..\\..\\..\\..\\..\\"), false},
      {U("..\\..\\..\\..\\victim.txt"), QString(), false},
      {rooted + U("victim.txt"), QString(), false},
      {U(".."), QString(), false},
      {U("victim.txt/.."), U("../../../../"), false},
      {U("victim.txt"), rooted, true},
  };
  // An entry that fetches the served "ksjy" as `name` in `path`.
  const auto entry = [&](const QString& name, const QString& path) {
    return QStringLiteral("<F Name=\"%1\" Path=\"%2\" ServerName=\"ksjy.rar\" ServerPath=\"\" Hash=\"%3\" Size=\"%4\" "
                          "Version=\"1\" IsCompressed=\"1\"/>")
        .arg(name.toHtmlEscaped(), path.toHtmlEscaped(), bait, baitSize);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.name + U(" in ") + c.path).toStdString());
    const QString list = ListXml({entry(U("ksjy"), QString()), entry(c.name, c.path)});
    WriteFile(packDir.path() + QStringLiteral("/Updater.xml"), quillon::toGbk(list));
    const TestPacks::ListFigures figures =
        TestPacks::PackFile(packDir.path() + QStringLiteral("/Updater.xml"), served + QStringLiteral("Updater.xml.rar"));
    ASSERT_GT(figures.xmlSize, 0);
    ChangeClient(id, [&](SoftwareInfo& r) {
      r.strNewPackXmlSize = QString::number(figures.xmlSize);
      r.strNewPackXmlCrc = figures.xmlCrc;
    });
    counted.clear();
    emitted->Take();
    manager->AddRetryCount(CGrabkitMgr::kMaxRestarts);  // the first failure gives up
    manager->AddGrabkitProcess(id, PHASE_UPDATER);
    QStringList lines;
    const bool ended = WaitUntil([&] {
      lines << emitted->Take();
      return (!counted.isEmpty() || lines.contains(QStringLiteral("RetryProcess(%1)").arg(id))) && !manager->HasProcess(id);
    }, kDownloadWaitMs);
    ASSERT_TRUE(ended) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Tree(dir.path(), skips), before);
    EXPECT_EQ(counted.size(), c.inside ? 1 : 0);
    if (c.inside) {
      EXPECT_EQ(Read(PackFolder(id, SOFT_STATE_NOT_INSTALLED) + rooted.mid(1) + QStringLiteral("victim.txt")),
                Read(packs.source() + QStringLiteral("/%1/full/ksjy").arg(id)));
    }
    manager->AddRetryCount(0);
  }
  EXPECT_EQ(Read(dir.path() + QStringLiteral("/victim.txt")), "keep me\n");
}

// A pack address that climbs out of the server folder, over the real grabkit: its
// race is won at a listener on loopback every time (the race only connects), and
// every time the file list is refused a folder; four restarts, then the download is
// given up, once, and nothing is written anywhere.
class ClimbingPackAddress : public GrabkitMgrTest {
 protected:
  void SetUp() override {
    listener = httptest::listen_loopback(16, &port);
    ASSERT_GE(listener, 0);
    Start([](CGrabkitMgr::Environment& e) { e.grabkit = GrabkitEntries::Library(); });
  }
  void TearDown() override {
    manager.reset();
    if (listener >= 0) ::close(listener);
  }
  int listener = -1;
  int port = 0;
};

TEST_F(ClimbingPackAddress, IsGivenUpAfterFiveWonRaces) {
  const QString id = QStringLiteral("1003");
  AddClient(id, SOFT_STATE_NOT_INSTALLED);
  ChangeClient(id, [&](SoftwareInfo& r) {
    r.strNewPackDownPath = QStringLiteral("http://127.0.0.1:%1/packs/../../../../1003/full/").arg(port);
    r.strNewPackXmlSize = QStringLiteral("100");
    r.strNewPackXmlCrc = QStringLiteral("1");
  });
  const QStringList before = Tree(dir.path(), {});
  // Where the list would land: four levels up from download/packs/ is beside the
  // test's folder.
  const QString outside = dir.path() + QStringLiteral("/../1003");
  const bool outsideBefore = QFileInfo::exists(outside);
  QStringList lines;
  ASSERT_TRUE(StartUntilGivenUp(id, &lines, kDownloadWaitMs)) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(lines.count(QStringLiteral("RetryProcess(%1)").arg(id)), 1);
  EXPECT_EQ(lines.count(QStringLiteral("start_file_download_process(%1,1)").arg(id)), 5) << "each race was won";
  EXPECT_EQ(lines.count(QStringLiteral("GrabkitProcess(%1,1)").arg(id)), 4);
  EXPECT_EQ(lines.count(QStringLiteral("GrabkitProcess(%1,2)").arg(id)), 0);
  EXPECT_EQ(manager->GetRetryCount(), 0);
  EXPECT_EQ(Tree(dir.path(), {}), before);
  EXPECT_EQ(QFileInfo::exists(outside), outsideBefore);
}

// A pack address that gives no server to race, over the real grabkit, which refuses
// a race of none: each start is a failed download at once, four restarts, then the
// download is given up, once, with nothing written anywhere. A server listens at the
// address, as a user's misspelt list would point at one.
using NoServerPackAddress = ClimbingPackAddress;

TEST_F(NoServerPackAddress, IsGivenUpAfterFiveFailedStarts) {
  const QString id = QStringLiteral("1003");
  AddClient(id, SOFT_STATE_NOT_INSTALLED);
  for (const QString& written : {QStringLiteral("https://127.0.0.1:%1/packs/1003/full/").arg(port),
                                 QStringLiteral("Http://127.0.0.1:%1/packs/1003/full/").arg(port),
                                 QStringLiteral("127.0.0.1:%1").arg(port)}) {
    SCOPED_TRACE(written.toStdString());
    ChangeClient(id, [&](SoftwareInfo& r) { r.strNewPackDownPath = written; });
    const QStringList before = Tree(dir.path(), {});
    emitted->Take();
    QStringList lines;
    ASSERT_TRUE(StartUntilGivenUp(id, &lines, kDownloadWaitMs)) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("RetryProcess(%1)").arg(id)), 1);
    EXPECT_EQ(lines.count(QStringLiteral("GrabkitProcess(%1,1)").arg(id)), 4);
    EXPECT_EQ(lines.count(QStringLiteral("start_file_download_process(%1,1)").arg(id)), 0) << "no race ran";
    EXPECT_EQ(manager->GetRetryCount(), 0);
    EXPECT_EQ(Tree(dir.path(), {}), before);
  }
}

}  // namespace
