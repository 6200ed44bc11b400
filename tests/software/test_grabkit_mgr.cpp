// The download manager's records, races and failure counter, over the fake grabkit.
#include "GrabkitMgrFixture.h"

#include "software/RaceSettings.h"

#include "InStep.h"

#include <QCoreApplication>
#include <QTemporaryFile>

#include <sys/stat.h>

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using Servers = std::vector<std::pair<QByteArray, int>>;

TEST_F(GrabkitMgrTest, StartsGrabkitAndReadsTheDefaultSite) {
  EXPECT_EQ(fakegrabkit::record().startups, 1);
  EXPECT_EQ(manager->SiteBaseUrl(), U("http://默认.example:8080"));
  EXPECT_STREQ(manager->GetDownloadRoot(), DownloadRoot().toUtf8().constData());
  manager->SetSiteBaseUrl(U("http://10.0.0.1:80"));
  EXPECT_EQ(manager->SiteBaseUrl(), U("http://10.0.0.1:80"));
}

TEST_F(GrabkitMgrTest, RacesThePackThatTheInstallStateCalls) {
  AddClient(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED);
  AddClient(QStringLiteral("1002"), SOFT_STATE_NEED_UPDATE);
  AddClient(QStringLiteral("1003"), SOFT_STATE_LATEST);
  const Servers full{{"127.0.0.1", 8080}, {"127.0.0.2", 80}};
  const Servers update{{"127.0.0.1", 8081}};
  const struct {
    const char* id;
    int phase;
    Servers servers;
  } cases[] = {{"1001", 1, full}, {"1002", 1, update}, {"1003", 1, full}, {"1002", 2, update}, {"1001", 2, full}};
  for (const auto& c : cases) {
    fakegrabkit::reset();
    manager->AddGrabkitProcess(U(c.id), c.phase);
    const std::vector<fakegrabkit::RaceStart> starts = fakegrabkit::starts();
    ASSERT_EQ(starts.size(), 1u) << c.id;
    EXPECT_EQ(starts[0].servers, c.servers) << c.id;
    EXPECT_FALSE(starts[0].hasProxy);
    EXPECT_EQ(starts[0].user.softId, QString::fromLatin1(c.id).toInt());
    EXPECT_EQ(starts[0].user.phase, c.phase);
    EXPECT_EQ(starts[0].user.owner, manager.get());
    EXPECT_EQ(starts[0].result, &CGrabkitMgr::speed_test_result);
    manager->WithProcess(U(c.id), [&](DownloadProcess& record) {
      const PhaseObjects& used = c.phase == PHASE_UPDATER ? record.updater : record.normal;
      ASSERT_TRUE(used.pServerConfigs);
      EXPECT_EQ(used.pServerConfigs->count(), static_cast<int>(c.servers.size()));
      EXPECT_TRUE(used.pSpeedTest);
      EXPECT_FALSE(used.pProxyInfo);
    });
  }
  // Phase 1 and phase 2 of 1002 keep their own objects.
  manager->WithProcess(U("1002"), [](DownloadProcess& record) {
    EXPECT_TRUE(record.updater.pSpeedTest);
    EXPECT_TRUE(record.normal.pSpeedTest);
    EXPECT_NE(record.updater.pSpeedTest.get(), record.normal.pSpeedTest.get());
  });
}

TEST_F(GrabkitMgrTest, NoRecordNoRace) {
  manager->AddGrabkitProcess(U("4040"), 1);
  EXPECT_TRUE(fakegrabkit::starts().empty());
  EXPECT_FALSE(manager->HasProcess(U("4040")));

  // A record in no known state starts nothing either.
  AddClient(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED);
  ChangeClient(QStringLiteral("1001"), [](SoftwareInfo& r) { r.nState = 0; });
  manager->AddGrabkitProcess(U("1001"), 1);
  EXPECT_TRUE(fakegrabkit::starts().empty());
  EXPECT_FALSE(manager->HasProcess(U("1001")));
}

// A list that gives no address still starts the race, which grabkit refuses: that
// is a failed download, restarted from phase 1, not a process that waits for ever.
TEST_F(GrabkitMgrTest, AListWithoutAddressesFailsTheDownload) {
  AddClient(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED);
  ChangeClient(QStringLiteral("1001"), [](SoftwareInfo& r) { r.strNewPackDownPath = U("srv:8080||:81/x/"); });
  manager->AddGrabkitProcess(U("1001"), 1);
  ASSERT_EQ(fakegrabkit::starts().size(), 1u);
  EXPECT_TRUE(fakegrabkit::starts()[0].servers.empty());
  EXPECT_EQ(manager->GetRetryCount(), 1);
  EXPECT_EQ(emitted->Take(), QStringList({U("DelGrabkitProcess(1001)"), U("GrabkitProcess(1001,1)")}));
}

TEST_F(GrabkitMgrTest, RacesThroughTheConfiguredProxy) {
  AddClient(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED);
  const struct {
    const char* type;
    const char* port;
    int code;  // -1: no proxy
  } cases[] = {
      {"", "3128", -1},       {"http", "3128", GRABKIT_PROXY_HTTP}, {"socks4", "1080", GRABKIT_PROXY_SOCKS4},
      {"socks5", "1080", GRABKIT_PROXY_SOCKS5}, {"HTTP", "3128", GRABKIT_PROXY_NONE}, {"ftp", "x1", GRABKIT_PROXY_NONE},
  };
  for (const auto& c : cases) {
    fakegrabkit::reset();
    connectInfo->SetString("proxy", "proxy_type", c.type);
    connectInfo->SetString("proxy", "ip", "127.0.0.9");
    connectInfo->SetString("proxy", "port", c.port);
    connectInfo->SetString("proxy", "user_name", quillon::toGbk(U("用户")).constData());
    connectInfo->SetString("proxy", "password", "sealed");
    manager->RemoveProcess(U("1001"));
    manager->AddGrabkitProcess(U("1001"), 1);
    ASSERT_EQ(fakegrabkit::starts().size(), 1u) << c.type;
    const fakegrabkit::RaceStart start = fakegrabkit::starts()[0];
    EXPECT_EQ(start.servers.size(), 2u);
    const bool proxied = c.code >= 0;
    EXPECT_EQ(start.hasProxy, proxied) << c.type;
    manager->WithProcess(U("1001"), [&](DownloadProcess& record) {
      ASSERT_EQ(static_cast<bool>(record.updater.pProxyInfo), proxied) << c.type;
      EXPECT_FALSE(record.normal.pProxyInfo);
      if (!proxied) return;
      const ProxyInfo& stored = *record.updater.pProxyInfo;
      EXPECT_EQ(stored.type, c.code) << c.type;
      EXPECT_EQ(stored.password, QByteArray("sealed-plain"));
      EXPECT_EQ(stored.username, quillon::toGbk(U("用户")));
    });
    if (!proxied) continue;
    const int port = QByteArray(c.port).toInt();
    EXPECT_EQ(start.proxyType, c.code) << c.type;
    EXPECT_EQ(start.proxyPort, port) << c.type;
    EXPECT_EQ(start.proxyIp, QByteArray("127.0.0.9"));
    EXPECT_EQ(start.proxyUser, quillon::toGbk(U("用户")));
    EXPECT_EQ(start.proxyPassword, QByteArray("sealed-plain")) << "the password goes to grabkit in the clear";
  }
}

TEST(RaceSettings, ProxyKeysInTheirOrder) {
  ProxyInfo proxy;
  proxy.port = 1080;
  proxy.ip = "10.1.1.1";
  proxy.username = "u";
  proxy.password = "p";
  proxy.type = GRABKIT_PROXY_SOCKS5;
  const N4Ref<N4Config> config = MakeProxyConfig(proxy);
  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  ASSERT_EQ(config->Save(file.fileName().toUtf8().constData()), 0);
  QFile saved(file.fileName());
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll().simplified(), QByteArray("[proxy] port=1080 ip=10.1.1.1 username=u password=p type=3"));
}

TEST_F(GrabkitMgrTest, RaceResultStoresTheWinnerOfItsPhase) {
  AddClient(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED);
  manager->AddGrabkitProcess(U("1001"), 1);
  manager->AddGrabkitProcess(U("1001"), 2);
  const std::vector<fakegrabkit::RaceStart> starts = fakegrabkit::starts();
  ASSERT_EQ(starts.size(), 2u);
  emitted->Take();

  // A result without its pair changes nothing (a time-out of a phase's race fails
  // the download: test_download_phases); a winner is stored and the download asked
  // for.
  starts[0].result(-1, "", 0, -1, "speedtest process timeout", nullptr);
  starts[0].result(-1, "127.0.0.1", 8080, 0, nullptr, nullptr);
  EXPECT_TRUE(emitted->Take().isEmpty());
  const int list = OpenSocket(), first = OpenSocket(), late = OpenSocket();
  starts[0].result(list, "127.0.0.1", 8080, 0, nullptr, starts[0].userPointer);
  starts[1].result(first, "127.0.0.2", 80, 0, nullptr, starts[1].userPointer);
  starts[1].result(late, "127.0.0.1", 8080, 0, nullptr, starts[1].userPointer);  // a late one replaces it
  EXPECT_EQ(emitted->Take(), QStringList({"start_file_download_process(1001,1)", "start_file_download_process(1001,2)",
                                          "start_file_download_process(1001,2)"}));
  manager->WithProcess(U("1001"), [&](DownloadProcess& record) {
    ASSERT_TRUE(record.updater.pWinner);
    EXPECT_EQ(record.updater.pWinner->ip, U("127.0.0.1"));
    EXPECT_EQ(record.updater.pWinner->port, 8080);
    EXPECT_EQ(record.updater.pWinner->socket_handle, list);
    ASSERT_TRUE(record.normal.pWinner);
    EXPECT_EQ(record.normal.pWinner->socket_handle, late);
  });
  EXPECT_FALSE(IsOpen(first)) << "a replaced winner that no download took is closed";

  // The record goes with its winners' sockets; a winner of the dropped process
  // starts nothing and makes no record.
  manager->RemoveProcess(U("1001"));
  EXPECT_FALSE(IsOpen(list));
  EXPECT_FALSE(IsOpen(late));
  const int stale = OpenSocket();
  starts[0].result(stale, "127.0.0.1", 8080, 0, nullptr, starts[0].userPointer);
  EXPECT_FALSE(manager->HasProcess(U("1001")));
  EXPECT_TRUE(emitted->Take().isEmpty());
  EXPECT_FALSE(IsOpen(stale));

  // The web-site race sets the base address.
  DownloadUserData site{0, PHASE_WEBSITE, manager.get()};
  CGrabkitMgr::speed_test_result(OpenSocket(), "10.0.0.9", 81, 0, nullptr, &site);
  EXPECT_EQ(manager->SiteBaseUrl(), U("http://10.0.0.9:81"));
  EXPECT_FALSE(manager->HasProcess(U("0")));
}

// The view as the software-manager window would be: a QObject known by its slots.
class View : public QObject {
  Q_OBJECT
 public:
  QStringList got;
 public slots:
  void UpdateProgress(QString id, QString percent, QString speed) { got << id + QLatin1Char(' ') + percent + QLatin1Char(' ') + speed; }
  void RetryProcess(QString id) { got << QStringLiteral("retry ") + id; }
};

TEST_F(GrabkitMgrTest, EachViewIsConnectedOnce) {
  auto first = std::make_unique<View>();
  for (int i = 0; i < 3; ++i) manager->SetView(first.get());
  EXPECT_EQ(manager->View(), first.get());
  emit manager->UpdateProgress(U("1001"), U("50"), U("12"));
  EXPECT_EQ(first->got, QStringList({"1001 50 12"})) << "direct on the GUI thread";
  emit manager->RetryProcess(U("1001"));
  EXPECT_EQ(first->got.size(), 1) << "queued";
  EXPECT_TRUE(WaitUntil([&] { return first->got.size() == 2; }));
  EXPECT_EQ(first->got.back(), U("retry 1001"));

  // From grabkit's thread the progress arrives queued, once.
  std::thread([this] { emit manager->UpdateProgress(U("1001"), U("60"), U("13")); }).join();
  EXPECT_TRUE(WaitUntil([&] { return first->got.size() == 3; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(first->got.size(), 3);

  // A window deleted and another handed over (maybe at the same address).
  first.reset();
  EXPECT_EQ(manager->View(), nullptr);
  auto second = std::make_unique<View>();
  manager->SetView(second.get());
  manager->SetView(second.get());
  emit manager->UpdateProgress(U("1002"), U("1"), U("2"));
  EXPECT_EQ(second->got, QStringList({"1002 1 2"}));
}

TEST_F(GrabkitMgrTest, FailuresRestartFourTimesThenGiveUp) {
  const QStringList restart{"DelGrabkitProcess(1001)", "GrabkitProcess(1001,1)"};
  const QStringList giveUp{"RetryProcess(1001)", "CancelProcess(1001,Normal)", "DelGrabkitProcess(1001)"};
  for (int failure = 1; failure <= 4; ++failure) {
    manager->RetryOrGiveUp(U("1001"), QString());
    EXPECT_EQ(emitted->Take(), restart) << failure;
    EXPECT_EQ(manager->GetRetryCount(), failure);
  }
  manager->RetryOrGiveUp(U("1001"), QString());
  // The counter is reset at once; the rest follows on this (the GUI) thread's loop,
  // so grabkit's thread is not held for the pause.
  EXPECT_EQ(manager->GetRetryCount(), 0);
  EXPECT_TRUE(emitted->Take().isEmpty());
  QStringList late;
  EXPECT_TRUE(WaitUntil([&] { return (late << emitted->Take()).size() >= giveUp.size(); }));
  EXPECT_EQ(late, giveUp);
  // One counter for all downloads: the next failure of any of them restarts again.
  manager->RetryOrGiveUp(U("1002"), QString());
  EXPECT_EQ(emitted->Take(), QStringList({"DelGrabkitProcess(1002)", "GrabkitProcess(1002,1)"}));
  manager->AddRetryCount(3);
  EXPECT_EQ(manager->GetRetryCount(), 4);
  manager->AddRetryCount(0);
  EXPECT_EQ(manager->GetRetryCount(), 0);
}

// A download object in the record that tells when it is stopped and released.
std::shared_ptr<fakegrabkit::Download::Trace> PutDownload(CGrabkitMgr& manager, const QString& id, bool phase1) {
  auto trace = std::make_shared<fakegrabkit::Download::Trace>();
  manager.WithProcess(id, [&](DownloadProcess& record) {
    (phase1 ? record.updater : record.normal).pDownloader.reset(new fakegrabkit::Download(trace));
  });
  return trace;
}

TEST_F(GrabkitMgrTest, RecordsAreMadeOnDemandAndDestroyedWhenRemoved) {
  EXPECT_FALSE(manager->HasProcess(U("1001")));
  manager->WithProcess(U("1001"), [](DownloadProcess& record) { EXPECT_TRUE(record.vectUpdateInfos.empty()); });
  EXPECT_TRUE(manager->HasProcess(U("1001")));
  const auto updater = PutDownload(*manager, U("1001"), true);
  const auto normal = PutDownload(*manager, U("1001"), false);
  manager->RemoveProcess(U("1001"));
  EXPECT_FALSE(manager->HasProcess(U("1001")));
  EXPECT_TRUE(updater->released);
  EXPECT_TRUE(normal->released);
  EXPECT_EQ(normal->releasedOn, std::this_thread::get_id());
  manager->RemoveProcess(U("1001"));  // nothing left to remove
  manager->RemoveProcess(U("none"));
}

TEST_F(GrabkitMgrTest, PauseAndCancelStopTheDownloadsAndDropTheProcess) {
  for (const bool pause : {true, false}) {
    const auto updater = PutDownload(*manager, U("1001"), true);
    const auto normal = PutDownload(*manager, U("1001"), false);
    pause ? manager->PauseProcess(U("1001")) : manager->CancelProcess(U("1001"));
    EXPECT_EQ(updater->stops, 1) << "a cancelled process must not come back with its list";
    EXPECT_TRUE(updater->released);
    EXPECT_EQ(normal->stops, 1);
    EXPECT_TRUE(normal->released);
    EXPECT_FALSE(manager->HasProcess(U("1001")));
  }
  manager->ResumeProcess(U("1001"));
  EXPECT_FALSE(manager->HasProcess(U("1001")));
  // Nothing to stop: the empty record made on the way goes too.
  manager->CancelProcess(U("1002"));
  EXPECT_FALSE(manager->HasProcess(U("1002")));
}

TEST_F(GrabkitMgrTest, CancelOfAPhaseStopsItsDownloadAndKeepsTheRecord) {
  const auto updater = PutDownload(*manager, U("1001"), true);
  const auto normal = PutDownload(*manager, U("1001"), false);
  manager->slots_CancelProcess(U("1001"), U("Updater"));
  EXPECT_EQ(updater->stops, 1);
  EXPECT_EQ(normal->stops, 0);
  for (const char* type : {"Normal", "updater", ""}) manager->slots_CancelProcess(U("1001"), U(type));
  EXPECT_EQ(updater->stops, 1);
  EXPECT_EQ(normal->stops, 3);
  EXPECT_FALSE(updater->released);
  EXPECT_TRUE(manager->HasProcess(U("1001")));
}

TEST_F(GrabkitMgrTest, QueuedRequestsReachTheirSlots) {
  AddClient(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED);
  QStringList counted;
  Start([&counted](CGrabkitMgr::Environment& e) { e.sendDownloadCount = [&counted](const QString& id) { counted << id; }; });
  emit manager->signals_GrabkitProcess(U("1001"), U("1"));
  emit manager->signals_AddDownloadCount(U("1001"));
  EXPECT_TRUE(fakegrabkit::starts().empty()) << "queued";
  ASSERT_TRUE(WaitUntil([&] { return !counted.isEmpty(); }));
  ASSERT_EQ(fakegrabkit::starts().size(), 1u);
  EXPECT_EQ(fakegrabkit::starts()[0].user.phase, 1);
  EXPECT_EQ(counted, QStringList({"1001"}));
  emit manager->signals_DelGrabkitProcess(U("1001"));
  EXPECT_TRUE(WaitUntil([&] { return !manager->HasProcess(U("1001")); }));
}

// A list thread that is still reading keeps its record alive after the record was
// removed; the record goes, on the GUI thread, once the thread is done with it.
TEST_F(GrabkitMgrTest, ARecordInUseByItsListThreadOutlivesItsRemoval) {
  AddClient(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED);
  const QString list = PackFolder(U("1001"), SOFT_STATE_NOT_INSTALLED) + QStringLiteral("Updater.xml");
  ASSERT_TRUE(QDir().mkpath(PackFolder(U("1001"), SOFT_STATE_NOT_INSTALLED)));
  ASSERT_EQ(::mkfifo(list.toUtf8().constData(), 0600), 0);
  const auto download = PutDownload(*manager, U("1001"), true);

  manager->StartUpdaterXmlThread(1001);
  // Opening the pipe waits for the list thread to open it, after it took the record.
  const int pipe = ::open(list.toUtf8().constData(), O_WRONLY);
  ASSERT_GE(pipe, 0);
  manager->RemoveProcess(U("1001"));
  EXPECT_FALSE(manager->HasProcess(U("1001")));
  QCoreApplication::processEvents();
  EXPECT_FALSE(download->released) << "the list thread still uses the record";

  const QByteArray xml = "<R><G><F Name=\"a\" ServerName=\"a.rar\" Hash=\"1\" Size=\"1\"/></G></R>";
  ASSERT_EQ(::write(pipe, xml.constData(), xml.size()), xml.size());
  ::close(pipe);
  ASSERT_TRUE(WaitUntil([&] { return download->released.load(); }));
  EXPECT_EQ(download->releasedOn, std::this_thread::get_id());
}

// GUI thread removing, list threads reading, grabkit's thread storing winners, all
// on the same few ids; the sanitizer builds watch the records. grabkit's thread keeps
// in step with the GUI thread's rounds: each of its winners posts to the GUI
// thread, which it would otherwise flood faster than the rounds drain it.
TEST_F(GrabkitMgrTest, RecordsUnderConcurrentUse) {
  const QStringList ids{"1001", "1002", "1003"};
  for (const QString& id : ids) {
    AddClient(id, SOFT_STATE_NOT_INSTALLED);
    WriteList(id, SOFT_STATE_NOT_INSTALLED,
              U("<R><G><F Name=\"a\" ServerName=\"a.rar\" Hash=\"1\" Size=\"1\"/><F Name=\"b\" ServerName=\"b.rar\" "
                "Hash=\"2\" Size=\"2\"/></G></R>"));
  }
  constexpr int kRounds = 300;
  enum { kGui, kReactor };
  testwait::InStep steps(2);
  std::thread reactor([&] {
    for (int round = 0; round < kRounds && steps.Begin(kReactor); ++round) {
      for (const QString& id : ids) {
        DownloadUserData user{id.toInt(), 1 + round % 2, manager.get()};
        // No socket: the manager closes a winner that no download takes, and a made-up
        // number would close one of this process's own descriptors.
        CGrabkitMgr::speed_test_result(-1, "127.0.0.1", 80, 0, nullptr, &user);
        manager->WithProcess(id, [](DownloadProcess& r) { return r.vectUpdateInfos.size(); });
      }
    }
    steps.Leave(kReactor);
  });
  for (int round = 0; round < kRounds && steps.Begin(kGui); ++round) {
    const QString id = ids[round % ids.size()];
    if (round % 3 == 0) manager->StartUpdaterXmlThread(id.toInt());
    manager->RemoveProcess(ids[(round + 1) % ids.size()]);
    manager->HasProcess(id);
    QCoreApplication::processEvents();
  }
  steps.Leave(kGui);
  reactor.join();
  EXPECT_FALSE(steps.timedOut());
  for (const QString& id : ids) manager->RemoveProcess(id);
  manager.reset();  // waits for the list threads, then frees what is left
}

}  // namespace

#include "test_grabkit_mgr.moc"
