// A download process from its first race to its end over the fake grabkit: the file
// list, the list thread, the files, progress, completion, failures and cancels, and
// that nothing of a cancelled or replaced process comes back.
#include "GrabkitMgrFixture.h"

#include "LogCapture.h"
#include "PollUntil.h"
#include "TempFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>

namespace {

QString Crc(const QByteArray& bytes) { return QString::number(testfiles::crc32_of(bytes.toStdString())); }

// The events queued so far, and a little more time for a thread that should not run.
void Settle() {
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qSleep(10);
  }
}

class DownloadPhasesTest : public GrabkitMgrTest {
 protected:
  void SetUp() override {
    Start([this](CGrabkitMgr::Environment& e) {
      e.grabkit = fakegrabkit::EntriesWithDownloads();
      e.tickCount = [this] { return tick.load(); };
      e.sendDownloadCount = [this](const QString& id) { counted << id; };
    });
  }

  void AddPackClient(const QString& id, int state) {
    AddClient(id, state);
    ChangeClient(id, [](SoftwareInfo& r) {
      r.strNewPackXmlSize = QStringLiteral("123");
      r.strNewPackXmlCrc = QStringLiteral("4000000000");
      r.strUpdatePackXmlSize = QStringLiteral("77");
      r.strUpdatePackXmlCrc = QStringLiteral("12");
    });
  }

  // The race `index` reports a winner with a socket of its own.
  static int Win(std::size_t index) {
    const std::vector<fakegrabkit::RaceStart> races = fakegrabkit::starts();
    EXPECT_LT(index, races.size());
    if (index >= races.size()) return -1;
    const int socket = OpenSocket();
    races[index].result(socket, "127.0.0.1", 8080, 0, nullptr, races[index].userPointer);
    return socket;
  }
  static bool Races(std::size_t n) {
    return WaitUntil([n] { return fakegrabkit::starts().size() >= n; }) && fakegrabkit::starts().size() == n;
  }
  static bool Downloads(std::size_t n) {
    return WaitUntil([n] { return fakegrabkit::downloads().size() >= n; }) && fakegrabkit::downloads().size() == n;
  }
  static fakegrabkit::DownloadStart DownloadAt(std::size_t index) { return fakegrabkit::downloads().at(index); }
  static void Progress(const fakegrabkit::DownloadStart& d, int received, int total, const char* name = nullptr) {
    d.progress(name, nullptr, 0, 0, 0, 0, received, total, d.userPointer);
  }
  static void Fail(const fakegrabkit::DownloadStart& d) { d.error(nullptr, GRABKIT_ERR_CRC, "crc", d.userPointer); }

  // Phase 1 to its download of the list, with `list` as what it fetched.
  fakegrabkit::DownloadStart ReachListDownload(const QString& id, int state, const QString& list) {
    manager->AddGrabkitProcess(id, PHASE_UPDATER);
    Win(fakegrabkit::starts().size() - 1);
    const std::size_t before = fakegrabkit::downloads().size();
    EXPECT_TRUE(Downloads(before + 1));
    WriteList(id, state, list);
    return fakegrabkit::downloads().back();
  }

  // Both phases of a full pack up to the download of the files of `list`.
  fakegrabkit::DownloadStart ReachFileDownload(const QString& id, const QString& list) {
    const auto listDownload = ReachListDownload(id, SOFT_STATE_NOT_INSTALLED, list);
    const std::size_t races = fakegrabkit::starts().size();
    Progress(listDownload, 123, 123);
    EXPECT_TRUE(Races(races + 1));
    const std::size_t downloads = fakegrabkit::downloads().size();
    Win(races);
    EXPECT_TRUE(Downloads(downloads + 1));
    return fakegrabkit::downloads().back();
  }

  // The progress reports emitted since the last call, without the other signals.
  QStringList TakeReports() {
    QStringList reports;
    for (const QString& line : emitted->Take()) {
      if (line.startsWith(QStringLiteral("UpdateProgress("))) reports << line;
    }
    return reports;
  }

  std::atomic<std::uint32_t> tick{1000};
  QStringList counted;
};

const QString kId = QStringLiteral("1001");

TEST_F(DownloadPhasesTest, AFullPackRunsBothPhasesToTheEnd) {
  AddPackClient(kId, SOFT_STATE_NOT_INSTALLED);
  manager->AddRetryCount(3);
  manager->AddGrabkitProcess(kId, PHASE_UPDATER);
  ASSERT_TRUE(Races(1));
  const int listSocket = Win(0);
  ASSERT_TRUE(Downloads(1));
  const fakegrabkit::DownloadStart list = DownloadAt(0);
  EXPECT_EQ(list.user.phase, PHASE_UPDATER);
  EXPECT_EQ(list.ip, "127.0.0.1");
  EXPECT_EQ(list.port, 8080);
  EXPECT_EQ(list.socket, listSocket);
  EXPECT_TRUE(IsOpen(listSocket)) << "the download took the socket over";
  EXPECT_EQ(list.root, DownloadRoot().toUtf8());
  ASSERT_EQ(list.files.size(), 1u);
  EXPECT_EQ(list.files[0].name, "Updater.xml");
  EXPECT_EQ(list.files[0].serverName, "Updater.xml.rar");
  EXPECT_EQ(list.files[0].localPath, "packs/1001/full/");
  EXPECT_EQ(list.files[0].serverPath, "/packs/1001/full/");
  EXPECT_EQ(list.files[0].size, 123);
  EXPECT_EQ(list.files[0].crc32, 4000000000u);

  WriteList(kId, SOFT_STATE_NOT_INSTALLED,
            ListXml({FileXml(U("说明.txt"), QString(), Crc("readme\n"), U("20000")), FileXml(U("setup"), QString(), Crc("x"), U("1"))}));
  Progress(list, 60, 123);
  Progress(list, 123, 123);
  ASSERT_TRUE(Races(2)) << "the list thread races phase 2";
  EXPECT_EQ(fakegrabkit::starts()[1].user.phase, PHASE_NORMAL);
  EXPECT_EQ(fakegrabkit::starts()[1].servers, fakegrabkit::starts()[0].servers);
  Win(1);
  ASSERT_TRUE(Downloads(2));
  const fakegrabkit::DownloadStart files = DownloadAt(1);
  ASSERT_EQ(files.files.size(), 2u);
  EXPECT_EQ(files.files[0].name, U("说明.txt").toUtf8());
  EXPECT_EQ(files.files[0].serverName, U("说明.txt.rar").toUtf8());
  EXPECT_EQ(files.files[0].size, 20000);
  EXPECT_EQ(QString::number(files.files[0].crc32), Crc("readme\n"));
  EXPECT_EQ(files.files[1].localPath, "packs/1001/full/");
  emitted->Take();

  // Reports at most every 500 ms, the first with the speed since phase 2 started
  // (tick 1000); the last one always, as "100" and "10".
  tick = 2000;
  Progress(files, 10000, 20001);
  tick = 2100;
  Progress(files, 15000, 20001);
  tick = 2150;
  Progress(files, 20001, 20001, "setup");
  EXPECT_EQ(emitted->Take(), QStringList({"UpdateProgress(1001,49,10)", "UpdateProgress(1001,100,10)",
                                          "CancelProcess(1001,Normal)", "DelGrabkitProcess(1001)"}));
  EXPECT_EQ(manager->GetRetryCount(), 0) << "a finished download resets the shared counter";
  EXPECT_TRUE(WaitUntil([&] { return !counted.isEmpty() && !manager->HasProcess(kId); }));
  EXPECT_EQ(counted, QStringList({kId}));
  EXPECT_TRUE(files.trace->released);
  EXPECT_TRUE(list.trace->released);
}

// Every download throttles and measures its own reports from the start of its
// phase 2: one that starts a minute after another ended, with fewer bytes than it,
// and two running at once, each report its own speed and hold back no other's.
TEST_F(DownloadPhasesTest, EachDownloadReportsItsOwnSpeed) {
  constexpr int kStart = -1;  // the step starts the id's phase 2
  constexpr int kMiB4 = 4 * 1024 * 1024;
  const struct Step {
    const char* id;
    std::uint32_t tick;
    int received, total;
    const char* report;  // the progress report it emits, or none
  } steps[] = {
      // One after another.
      {"1001", 1000, kStart, 0, nullptr},
      {"1001", 2000, 262144, kMiB4, "UpdateProgress(1001,6,262)"},
      {"1001", 2100, kMiB4, kMiB4, "UpdateProgress(1001,100,10)"},
      {"1002", 62100, kStart, 0, nullptr},
      {"1002", 63100, 262144, kMiB4, "UpdateProgress(1002,6,262)"},
      {"1002", 63600, 393216, kMiB4, "UpdateProgress(1002,9,262)"},
      // Two at once.
      {"1003", 100000, kStart, 0, nullptr},
      {"1004", 100200, kStart, 0, nullptr},
      {"1003", 100600, 300000, 1000000, "UpdateProgress(1003,30,500)"},
      {"1004", 100700, 50000, 1000000, "UpdateProgress(1004,5,100)"},
      {"1003", 101100, 400000, 1000000, "UpdateProgress(1003,40,200)"},
      {"1004", 101200, 100000, 1000000, "UpdateProgress(1004,10,100)"},
      {"1003", 101300, 450000, 1000000, nullptr},  // its own 500 ms still hold
      {"1004", 101700, 200000, 1000000, "UpdateProgress(1004,20,200)"},
  };
  std::map<QString, fakegrabkit::DownloadStart> downloads;
  for (const Step& step : steps) {
    const QString id = U(step.id);
    SCOPED_TRACE(testing::Message() << step.id << " at " << step.tick);
    tick = step.tick;
    if (step.received == kStart) {
      AddPackClient(id, SOFT_STATE_NOT_INSTALLED);
      downloads[id] = ReachFileDownload(id, ListXml({FileXml(U("a"), QString(), Crc("a"), U("4194304"))}));
      ASSERT_TRUE(downloads[id].progress);
    } else {
      Progress(downloads.at(id), step.received, step.total, "a");
    }
    EXPECT_EQ(TakeReports(), step.report ? QStringList({U(step.report)}) : QStringList());
  }
}

TEST_F(DownloadPhasesTest, NothingToFetchEndsAtOnceAndClosesTheWinner) {
  AddPackClient(kId, SOFT_STATE_NEED_UPDATE);  // installs "client" as "#!/bin/sh\n"
  const auto list = ReachListDownload(kId, SOFT_STATE_NEED_UPDATE,
                                      ListXml({FileXml(U("client"), QString(), Crc("#!/bin/sh\n"), U("10"))}));
  EXPECT_EQ(list.files[0].localPath, "packs/1001/update/");
  EXPECT_EQ(list.files[0].size, 77);
  Progress(list, 77, 77);
  ASSERT_TRUE(Races(2));
  emitted->Take();
  const int socket = Win(1);
  ASSERT_TRUE(WaitUntil([&] { return !counted.isEmpty(); }));
  EXPECT_EQ(fakegrabkit::downloads().size(), 1u) << "no download for an empty list";
  EXPECT_FALSE(IsOpen(socket));
  EXPECT_EQ(emitted->Take(), QStringList({"start_file_download_process(1001,2)", "UpdateProgress(1001,100,10)",
                                          "DelGrabkitProcess(1001)"}));
  EXPECT_TRUE(WaitUntil([&] { return !manager->HasProcess(kId); }));
}

TEST_F(DownloadPhasesTest, FailuresRestartANewProcessAndTheOldOneIsDropped) {
  AddPackClient(kId, SOFT_STATE_NOT_INSTALLED);
  const auto first = ReachListDownload(kId, SOFT_STATE_NOT_INSTALLED, ListXml({}));
  emitted->Take();
  Fail(first);
  EXPECT_EQ(emitted->Take(), QStringList({"DelGrabkitProcess(1001)", "GrabkitProcess(1001,1)"}));
  ASSERT_TRUE(Races(2)) << "restarted from phase 1";
  EXPECT_EQ(manager->GetRetryCount(), 1);

  // The failed process reports no more: its error, its list and a late winner of its
  // race are dropped.
  Fail(first);
  Progress(first, 123, 123);
  const int late = Win(0);
  Settle();
  EXPECT_EQ(manager->GetRetryCount(), 1);
  EXPECT_EQ(fakegrabkit::starts().size(), 2u);
  EXPECT_EQ(fakegrabkit::downloads().size(), 1u);
  EXPECT_FALSE(IsOpen(late));
  EXPECT_EQ(emitted->Take(), QStringList());

  // A download grabkit refuses is a failure too, and its socket is not left open.
  fakegrabkit::record().downloadAnswer = -1;
  const int refused = Win(1);
  ASSERT_TRUE(WaitUntil([&] { return manager->GetRetryCount() == 2; }));
  EXPECT_FALSE(IsOpen(refused));
  ASSERT_TRUE(Races(3));
}

// A race that ends without a winner is a failed download of its phase, in either
// phase and for the program's own update: restarted from phase 1, or, as the fifth
// failure, given up. A winner the race reports afterwards, before the restart or
// the give-up has run or after, is closed and changes nothing.
TEST_F(DownloadPhasesTest, AFailedRaceFailsTheDownloadAndItsLateWinnerIsClosed) {
  const struct {
    const char* id;
    int state;
    int phase;
    bool fifth;  // the failure that gives the download up
  } cases[] = {
      {"1001", SOFT_STATE_NOT_INSTALLED, PHASE_UPDATER, false},
      {"1001", SOFT_STATE_NOT_INSTALLED, PHASE_UPDATER, true},
      {"1001", SOFT_STATE_NOT_INSTALLED, PHASE_NORMAL, false},
      {"1001", SOFT_STATE_NOT_INSTALLED, PHASE_NORMAL, true},
      {"1000", SOFT_STATE_NEED_UPDATE, PHASE_UPDATER, false},  // the program's own update
      {"1000", SOFT_STATE_NEED_UPDATE, PHASE_UPDATER, true},
      {"1000", SOFT_STATE_NEED_UPDATE, PHASE_NORMAL, false},
      {"1000", SOFT_STATE_NEED_UPDATE, PHASE_NORMAL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " phase " << c.phase << (c.fifth ? ", fifth failure" : ""));
    fakegrabkit::reset();
    SetUp();
    const QString id = U(c.id);
    AddPackClient(id, c.state);
    manager->AddGrabkitProcess(id, PHASE_UPDATER);
    ASSERT_TRUE(Races(1));
    if (c.phase == PHASE_NORMAL) {
      Win(0);
      ASSERT_TRUE(Downloads(1));
      WriteList(id, c.state, ListXml({FileXml(U("a"), QString(), Crc("a"), U("5"))}));
      Progress(DownloadAt(0), c.state == SOFT_STATE_NEED_UPDATE ? 77 : 123, c.state == SOFT_STATE_NEED_UPDATE ? 77 : 123);
      ASSERT_TRUE(Races(2));
    }
    const std::size_t race = fakegrabkit::starts().size() - 1;
    const fakegrabkit::RaceStart failing = fakegrabkit::starts()[race];
    ASSERT_EQ(failing.user.phase, c.phase);
    const std::size_t downloads = fakegrabkit::downloads().size();
    manager->AddRetryCount(0);
    if (c.fifth) manager->AddRetryCount(CGrabkitMgr::kMaxRestarts);
    Settle();
    emitted->Take();

    LogCapture log;
    failing.result(-1, "", 0, -1, "speedtest process timeout", failing.userPointer);
    const int early = Win(race);  // before the GUI thread has run the restart or the give-up
    EXPECT_FALSE(IsOpen(early));
    Settle();
    const int late = Win(race);  // after
    EXPECT_FALSE(IsOpen(late));
    Settle();

    const QString restart[] = {U("DelGrabkitProcess(%1)").arg(id), U("GrabkitProcess(%1,1)").arg(id)};
    const QString giveUp[] = {U("RetryProcess(%1)").arg(id), U("CancelProcess(%1,Normal)").arg(id),
                              U("DelGrabkitProcess(%1)").arg(id)};
    EXPECT_EQ(emitted->Take(), c.fifth ? QStringList(std::begin(giveUp), std::end(giveUp))
                                       : QStringList(std::begin(restart), std::end(restart)));
    EXPECT_EQ(log.Count(U("[软件下载]测速返回失败")), 1);
    EXPECT_EQ(fakegrabkit::downloads().size(), downloads) << "no download for a late winner";
    EXPECT_EQ(manager->GetRetryCount(), c.fifth ? 0 : 1);
    if (c.fifth) {
      EXPECT_FALSE(manager->HasProcess(id));
      EXPECT_EQ(fakegrabkit::starts().size(), race + 1) << "nothing after the give-up";
    } else {
      ASSERT_EQ(fakegrabkit::starts().size(), race + 2) << "restarted from phase 1";
      EXPECT_EQ(fakegrabkit::starts().back().user.phase, PHASE_UPDATER);
      EXPECT_EQ(fakegrabkit::starts().back().user.generation, manager->Generation(id));
      EXPECT_NE(manager->Generation(id), failing.user.generation);
      // The new process goes on to its own file list.
      Win(race + 1);
      ASSERT_TRUE(Downloads(downloads + 1));
      EXPECT_EQ(fakegrabkit::downloads().back().user.generation, manager->Generation(id));
    }
  }
}

TEST_F(DownloadPhasesTest, ACancelInAnyPhaseLeavesNothingBehind) {
  enum Stage { kRace1, kList, kRace2, kFiles };
  for (const Stage stage : {kRace1, kList, kRace2, kFiles}) {
    SCOPED_TRACE(stage);
    fakegrabkit::reset();
    fakegrabkit::record().downloadAnswer = 0;
    SetUp();
    counted.clear();
    AddPackClient(kId, SOFT_STATE_NOT_INSTALLED);
    manager->AddGrabkitProcess(kId, PHASE_UPDATER);
    fakegrabkit::DownloadStart list, files;
    if (stage >= kList) {
      Win(0);
      ASSERT_TRUE(Downloads(1));
      list = DownloadAt(0);
      WriteList(kId, SOFT_STATE_NOT_INSTALLED, ListXml({FileXml(U("a"), QString(), Crc("a"), U("5"))}));
    }
    if (stage >= kRace2) {
      Progress(list, 123, 123);
      ASSERT_TRUE(Races(2));
    }
    if (stage >= kFiles) {
      Win(1);
      ASSERT_TRUE(Downloads(2));
      files = DownloadAt(1);
    }
    emitted->Take();
    manager->CancelProcess(kId);
    EXPECT_FALSE(manager->HasProcess(kId));
    if (list.trace) {  // the list thread may have stopped it first
      EXPECT_GE(list.trace->stops, 1);
    }
    if (files.trace) {
      EXPECT_EQ(files.trace->stops, 1);
    }

    // Whatever the cancelled process still had under way reports into nothing.
    const std::size_t races = fakegrabkit::starts().size();
    const int late = Win(races - 1);
    if (list.progress) Progress(list, 123, 123);
    if (files.progress) {
      Progress(files, 5, 5);
      Fail(files);
    }
    Settle();
    EXPECT_FALSE(IsOpen(late));
    EXPECT_FALSE(manager->HasProcess(kId));
    EXPECT_EQ(fakegrabkit::starts().size(), races);
    EXPECT_EQ(emitted->Take(), QStringList());
    EXPECT_TRUE(counted.isEmpty());
    EXPECT_EQ(manager->GetRetryCount(), 0);
  }
}

// A phase downloads once per process: a second winner of its race is closed and
// the download under way goes on.
TEST_F(DownloadPhasesTest, ASecondWinnerOfAPhaseUnderWayIsClosed) {
  AddPackClient(kId, SOFT_STATE_NOT_INSTALLED);
  const auto list = ReachListDownload(kId, SOFT_STATE_NOT_INSTALLED, ListXml({FileXml(U("a"), QString(), Crc("a"), U("5"))}));
  const int again = Win(0);
  Settle();
  EXPECT_FALSE(IsOpen(again));
  EXPECT_EQ(fakegrabkit::downloads().size(), 1u);
  EXPECT_FALSE(list.trace->released);

  Progress(list, 123, 123);
  ASSERT_TRUE(Races(2));
  Win(1);
  ASSERT_TRUE(Downloads(2));
  const int late = Win(1);
  Settle();
  EXPECT_FALSE(IsOpen(late));
  EXPECT_EQ(fakegrabkit::downloads().size(), 2u);
  EXPECT_FALSE(DownloadAt(1).trace->released);
  Progress(DownloadAt(1), 5, 5, "a");
  EXPECT_TRUE(WaitUntil([&] { return !counted.isEmpty() && !manager->HasProcess(kId); }));
}

// A hand-back that an old process queued for the GUI thread and that runs only
// after the user cancelled it (and perhaps started the id again) belongs to the old
// process: it starts, stops and removes nothing of what came after.
TEST_F(DownloadPhasesTest, AQueuedHandBackOfACancelledProcessTouchesNothingAfterIt) {
  enum HandBack { kPhaseTwoStart, kRestart, kEnd };
  for (const HandBack handBack : {kPhaseTwoStart, kRestart, kEnd}) {
    for (const bool startedAgain : {false, true}) {
      SCOPED_TRACE(testing::Message() << "hand-back " << handBack << ", started again " << startedAgain);
      fakegrabkit::reset();
      SetUp();
      AddPackClient(kId, SOFT_STATE_NOT_INSTALLED);
      const auto list = ReachListDownload(kId, SOFT_STATE_NOT_INSTALLED, ListXml({FileXml(U("a"), QString(), Crc("a"), U("5"))}));
      emitted->Take();
      if (handBack == kPhaseTwoStart) {
        // The list thread hands phase 2 over; the GUI thread is busy meanwhile.
        Progress(list, 123, 123);
        QStringList seen;
        const QDeadlineTimer deadline(10000);
        while (!seen.contains(U("GrabkitProcess(1001,2)")) && !deadline.hasExpired()) {
          seen << emitted->Take();
          QTest::qSleep(5);
        }
        ASSERT_TRUE(seen.contains(U("GrabkitProcess(1001,2)"))) << seen.join(U(" ")).toStdString();
      } else if (handBack == kRestart) {
        Fail(list);
        ASSERT_EQ(emitted->Take(), QStringList({"DelGrabkitProcess(1001)", "GrabkitProcess(1001,1)"}));
      } else {
        Progress(list, 123, 123);
        ASSERT_TRUE(Races(2));
        Win(1);
        ASSERT_TRUE(Downloads(2));
        Progress(DownloadAt(1), 5, 5, "a");
        ASSERT_TRUE(emitted->Take().contains(U("DelGrabkitProcess(1001)")));
      }
      const std::size_t races = fakegrabkit::starts().size();
      const std::size_t downloads = fakegrabkit::downloads().size();
      manager->CancelProcess(kId);
      if (startedAgain) manager->AddGrabkitProcess(kId, PHASE_UPDATER);
      const unsigned generation = manager->Generation(kId);
      Settle();

      EXPECT_EQ(manager->HasProcess(kId), startedAgain);
      EXPECT_EQ(manager->Generation(kId), generation) << "no process started after the user's";
      EXPECT_EQ(fakegrabkit::starts().size(), races + (startedAgain ? 1 : 0));
      if (!startedAgain) continue;
      EXPECT_EQ(fakegrabkit::starts().back().user.phase, PHASE_UPDATER);
      // The new process goes on to its own file list.
      Win(races);
      ASSERT_TRUE(Downloads(downloads + 1));
      EXPECT_EQ(fakegrabkit::downloads().back().user.generation, generation);
      EXPECT_EQ(fakegrabkit::downloads().back().trace->stops, 0);
    }
  }
}

TEST_F(DownloadPhasesTest, ThePackIsFixedAtPhaseOneAndASecondStartReplacesTheFirst) {
  AddPackClient(kId, SOFT_STATE_NOT_INSTALLED);
  manager->AddGrabkitProcess(kId, PHASE_UPDATER);
  // The status poll finds the client installed in an old version meanwhile.
  ChangeClient(kId, [](SoftwareInfo& r) { r.nState = SOFT_STATE_NEED_UPDATE; });
  Win(0);
  ASSERT_TRUE(Downloads(1));
  const fakegrabkit::DownloadStart list = DownloadAt(0);
  EXPECT_EQ(list.files[0].localPath, "packs/1001/full/");
  EXPECT_EQ(list.files[0].size, 123);
  WriteList(kId, SOFT_STATE_NOT_INSTALLED, ListXml({FileXml(U("a"), QString(), Crc("a"), U("5"))}));
  Progress(list, 123, 123);
  ASSERT_TRUE(Races(2));
  EXPECT_EQ(fakegrabkit::starts()[1].servers, fakegrabkit::starts()[0].servers) << "still the full pack's servers";

  // A second click: the running process stops, a new one races the pack of now.
  manager->AddGrabkitProcess(kId, PHASE_UPDATER);
  EXPECT_TRUE(list.trace->released);
  ASSERT_TRUE(Races(3));
  EXPECT_EQ(fakegrabkit::starts()[2].servers, (std::vector<std::pair<QByteArray, int>>{{"127.0.0.1", 8081}}));
  EXPECT_GT(fakegrabkit::starts()[2].user.generation, fakegrabkit::starts()[1].user.generation);
  const int stale = Win(1);
  Settle();
  EXPECT_FALSE(IsOpen(stale));
  EXPECT_EQ(fakegrabkit::downloads().size(), 1u);
}

TEST_F(DownloadPhasesTest, AFullPackIsNotHandedToTheUpdaterWhenTheStateChangesMidway) {
  AddPackClient(kId, SOFT_STATE_NOT_INSTALLED);
  int updates = 0;
  QObject::connect(manager.get(), &CGrabkitMgr::signals_UpdateSoftware, manager.get(), [&updates] { ++updates; },
                   Qt::DirectConnection);
  const auto list = ReachListDownload(kId, SOFT_STATE_NOT_INSTALLED, ListXml({FileXml(U("a"), QString(), Crc("a"), U("5"))}));
  ChangeClient(kId, [](SoftwareInfo& r) { r.nState = SOFT_STATE_NEED_UPDATE; });
  Progress(list, 123, 123);
  ASSERT_TRUE(Races(2));
  Win(1);
  ASSERT_TRUE(Downloads(2));
  Progress(DownloadAt(1), 5, 5, "a");
  ASSERT_TRUE(WaitUntil([&] { return !counted.isEmpty(); }));
  Settle();
  EXPECT_EQ(updates, 0);
}

// A cancel and a new start of the id as phase 2 ends, with the install state changed:
// the install step still takes the pack that phase 1 fixed, not the new start's.
TEST_F(DownloadPhasesTest, TheInstallStepKeepsThePackOfTheProcessThatEnded) {
  AddPackClient(kId, SOFT_STATE_NOT_INSTALLED);
  int updates = 0;
  QObject::connect(manager.get(), &CGrabkitMgr::signals_UpdateSoftware, manager.get(), [&updates] { ++updates; },
                   Qt::DirectConnection);
  bool restarted = false;
  QObject::connect(manager.get(), &CGrabkitMgr::UpdateProgress, manager.get(),
                   [&](QString id, QString percent, QString) {
                     if (restarted || id != kId || percent != QStringLiteral("100")) return;
                     restarted = true;
                     ChangeClient(kId, [](SoftwareInfo& r) { r.nState = SOFT_STATE_NEED_UPDATE; });
                     manager->RemoveProcess(kId, 0);
                     manager->AddGrabkitProcess(kId, PHASE_UPDATER);
                   },
                   Qt::DirectConnection);
  const auto list = ReachListDownload(kId, SOFT_STATE_NOT_INSTALLED, ListXml({FileXml(U("a"), QString(), Crc("a"), U("5"))}));
  Progress(list, 123, 123);
  ASSERT_TRUE(Races(2));
  Win(1);
  ASSERT_TRUE(Downloads(2));
  Progress(DownloadAt(1), 5, 5, "a");
  ASSERT_TRUE(restarted);
  Settle();
  EXPECT_EQ(updates, 0);
  EXPECT_TRUE(Races(3)) << "the new start races its own pack";
}

// Phase 2 logs how many files it fetches, then the making of their records with the
// length of the whole list, before it hands them to grabkit.
TEST_F(DownloadPhasesTest, PhaseTwoLogsItsFileRecordsInOrder) {
  AddPackClient(kId, SOFT_STATE_NEED_UPDATE);  // installs "client" as "#!/bin/sh\n"
  const auto list = ReachListDownload(kId, SOFT_STATE_NEED_UPDATE,
                                      ListXml({FileXml(U("client"), QString(), Crc("#!/bin/sh\n")),
                                               FileXml(U("a"), QString(), Crc("a")), FileXml(U("b"), U("bin/"), Crc("b"))}));
  Progress(list, 77, 77);
  ASSERT_TRUE(Races(2));
  LogCapture log;
  Win(1);
  ASSERT_TRUE(Downloads(2));
  EXPECT_EQ(DownloadAt(1).files.size(), 2u);
  const QStringList marks{U("[软件下载]需要下载的文件数量："), U("[软件下载]组装需要下载的文件列表"),
                          U("[软件下载]vectUpdateInfos size:"), U("[软件下载]调用normal文件下载接口")};
  QStringList lines;  // the messages without the source place before them
  for (const QString& line : log.Lines()) {
    const QString message = line.mid(line.indexOf(U("[软件下载]")));
    if (std::any_of(marks.begin(), marks.end(), [&](const QString& mark) { return message.startsWith(mark); })) {
      lines << message;
    }
  }
  EXPECT_EQ(lines, QStringList({U("[软件下载]需要下载的文件数量：2"), U("[软件下载]组装需要下载的文件列表 begin"),
                                U("[软件下载]vectUpdateInfos size:3"), U("[软件下载]组装需要下载的文件列表 end"),
                                U("[软件下载]调用normal文件下载接口fdownload->start_file_download_process begin"),
                                U("[软件下载]调用normal文件下载接口fdownload->start_file_download_process end")}));
}

// A pack address whose path climbs out of the download root gives no folder for
// the file list: each time its race is won, the download fails as a list with an
// unsafe entry does, with the address in the log; the fifth failure gives it up.
TEST_F(DownloadPhasesTest, APackAddressThatClimbsOutFailsUntilItIsGivenUp) {
  const QString address = U("127.0.0.1:8080/packs/../../../../1003/full/");
  AddPackClient(kId, SOFT_STATE_NOT_INSTALLED);
  ChangeClient(kId, [&](SoftwareInfo& r) { r.strNewPackDownPath = U("http://") + address; });
  LogCapture log;
  manager->AddGrabkitProcess(kId, PHASE_UPDATER);
  int winner = -1;
  for (std::size_t race = 0; race <= CGrabkitMgr::kMaxRestarts; ++race) {
    SCOPED_TRACE(race);
    ASSERT_TRUE(Races(race + 1)) << "failure " << race << " restarts from phase 1";
    if (winner >= 0) {
      EXPECT_FALSE(IsOpen(winner)) << "the refused winner is closed";
    }
    winner = Win(race);
  }
  QStringList lines;
  ASSERT_TRUE(WaitUntil([&] { return (lines << emitted->Take()).contains(U("RetryProcess(1001)")) && !manager->HasProcess(kId); }))
      << lines.join(U(" ")).toStdString();
  Settle();
  lines << emitted->Take();
  EXPECT_FALSE(IsOpen(winner));
  EXPECT_EQ(lines.count(U("start_file_download_process(1001,1)")), 5);
  EXPECT_EQ(lines.count(U("GrabkitProcess(1001,1)")), 4);
  EXPECT_EQ(lines.count(U("RetryProcess(1001)")), 1);
  EXPECT_EQ(fakegrabkit::starts().size(), 5u) << "nothing after the give-up";
  EXPECT_TRUE(fakegrabkit::downloads().empty()) << "no list is fetched to where the address points";
  EXPECT_EQ(manager->GetRetryCount(), 0);
  EXPECT_EQ(log.Count(U("[软件下载]软件1001的下载地址不可用，下载失败：") + address), 5)
      << log.Lines().join(U("\n")).toStdString();
  EXPECT_EQ(log.Count(U("[软件下载]重试次数超过4次，不再重试")), 1);
}

// A pack address that gives no server to race: grabkit refuses a race of none, and
// nothing would ever report. Each start is a failed download with the address in
// the log, restarted from phase 1; the fifth is given up.
TEST_F(DownloadPhasesTest, APackAddressThatGivesNoServerFailsUntilItIsGivenUp) {
  const char* const addresses[] = {
      "https://127.0.0.1:8080/packs/1001/full/",  // only "http://" and "HTTP://" are read as a scheme
      "https://", "file:", "Http://127.0.0.1/packs/1001/full/", "127.0.0.1:8080", "127.0.0.1:8080\\..\\x\\",
      "", "||", "127.0.0.1:8080||:81/x/",
  };
  AddPackClient(kId, SOFT_STATE_NOT_INSTALLED);
  for (const char* written : addresses) {
    SCOPED_TRACE(written);
    fakegrabkit::reset();
    manager->AddRetryCount(0);
    emitted->Take();
    ChangeClient(kId, [&](SoftwareInfo& r) { r.strNewPackDownPath = U(written); });
    LogCapture log;
    manager->AddGrabkitProcess(kId, PHASE_UPDATER);
    QStringList lines;
    ASSERT_TRUE(WaitUntil([&] { return (lines << emitted->Take()).contains(U("RetryProcess(1001)")) && !manager->HasProcess(kId); }))
        << lines.join(U(" ")).toStdString();
    Settle();
    lines << emitted->Take();
    EXPECT_EQ(fakegrabkit::starts().size(), 5u) << "nothing after the give-up";
    for (const fakegrabkit::RaceStart& start : fakegrabkit::starts()) EXPECT_TRUE(start.servers.empty());
    EXPECT_EQ(lines.count(U("GrabkitProcess(1001,1)")), 4);
    EXPECT_EQ(lines.count(U("RetryProcess(1001)")), 1);
    EXPECT_EQ(manager->GetRetryCount(), 0);
    const QString unusable = U("[软件下载]软件1001的下载地址不可用，下载失败：") + U(written);
    const QStringList logged = log.Lines();
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(), [&](const QString& line) { return line.endsWith(unusable); }), 5)
        << logged.join(U("\n")).toStdString();
    EXPECT_EQ(log.Count(U("[软件下载]重试次数超过4次，不再重试")), 1);
    EXPECT_EQ(log.Count(U("下载测速开始")), 0) << "no race is said to run";
  }
}

// A race that grabkit does not start, in either phase, or a race object it does not
// make, is a failed download as well.
TEST_F(DownloadPhasesTest, ARaceThatDoesNotStartIsAFailedDownload) {
  AddPackClient(kId, SOFT_STATE_NOT_INSTALLED);
  LogCapture log;
  fakegrabkit::record().racesToRefuse = 1;
  manager->AddGrabkitProcess(kId, PHASE_UPDATER);
  EXPECT_EQ(manager->GetRetryCount(), 1);
  ASSERT_TRUE(Races(2)) << "restarted from phase 1";

  // Phase 2: the list is in, and its race is refused.
  Win(1);
  ASSERT_TRUE(Downloads(1));
  WriteList(kId, SOFT_STATE_NOT_INSTALLED, ListXml({FileXml(U("a"), QString(), Crc("a"), U("5"))}));
  fakegrabkit::record().racesToRefuse = 1;
  Progress(DownloadAt(0), 123, 123);
  ASSERT_TRUE(Races(4)) << "phase 2's race, then phase 1's again";
  EXPECT_EQ(fakegrabkit::starts()[2].user.phase, PHASE_NORMAL);
  EXPECT_EQ(fakegrabkit::starts()[3].user.phase, PHASE_UPDATER);
  EXPECT_EQ(manager->GetRetryCount(), 2);
  EXPECT_EQ(log.Count(U("[软件下载]软件1001的下载测速无法开始，下载失败")), 2);

  // No race object at all.
  Start([](CGrabkitMgr::Environment& e) { e.grabkit = fakegrabkit::EntriesWithoutRaces(); });
  manager->AddGrabkitProcess(kId, PHASE_UPDATER);
  EXPECT_EQ(manager->GetRetryCount(), 1);
  EXPECT_EQ(emitted->Take(), QStringList({U("DelGrabkitProcess(1001)"), U("GrabkitProcess(1001,1)")}));
}

// The program's own row may carry a list of a great many "||" parts. The GUI
// thread's work on it, from the race's start to the file list's download, grows with
// its length: a tenth of a second here, where copying the rest of the text once per
// part took minutes; the bound lies far above the one and far below the other. Its
// first address is the one used.
TEST_F(DownloadPhasesTest, ALongAddressListIsReadOnceAndItsFirstAddressUsed) {
  constexpr int kParts = 1500000;  // 3 MB of text, as a software list may carry
  constexpr int kEvery = 100000;   // one address of another server among the empty parts
  QString list = UpdatePack(kId);
  list.reserve(list.size() + 2 * kParts + 64 * (kParts / kEvery));
  for (int part = 1; part <= kParts; ++part) {
    list += QLatin1String("||");
    if (part % kEvery == 0) list += QStringLiteral("HTTP://127.0.0.3:%1/elsewhere/").arg(part / kEvery);
  }
  AddPackClient(kId, SOFT_STATE_NEED_UPDATE);
  ChangeClient(kId, [&](SoftwareInfo& r) { r.strUpdatePackDownPath = list; });
  QElapsedTimer timer;
  timer.start();
  manager->AddGrabkitProcess(kId, PHASE_UPDATER);
  ASSERT_TRUE(Races(1));
  Win(0);
  ASSERT_TRUE(Downloads(1));
  EXPECT_LT(timer.elapsed(), testwait::Scaled(std::chrono::milliseconds(10000)).count()) << "ms";

  std::vector<std::pair<QByteArray, int>> servers{{"127.0.0.1", 8081}};
  for (int i = 1; i <= kParts / kEvery; ++i) servers.emplace_back("127.0.0.3", i);
  EXPECT_EQ(fakegrabkit::starts()[0].servers, servers);
  const fakegrabkit::DownloadStart download = DownloadAt(0);
  ASSERT_EQ(download.files.size(), 1u);
  EXPECT_EQ(download.files[0].localPath, "packs/1001/update/");
  EXPECT_EQ(download.files[0].serverPath, "/packs/1001/update/");
}

}  // namespace
