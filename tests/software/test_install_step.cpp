// The install step after phase 2: the download count, a full pack's installer, an
// update pack's updater and the program's own update, with a launcher that records
// what would start.
#include "GrabkitMgrFixture.h"

#include "LogCapture.h"
#include "RecordingLauncher.h"

#include <QFileInfo>

#include <thread>

namespace {

using Launch = RecordingLauncher::Start;

// Written to SOFTWAREID_QUIL in SetUp; slots_UpdateSoftware treats an update with this id as the
// program's own and prompts instead of starting the updater.
const QString kOwnId = QStringLiteral("1009");
// The program to start is the companion's name less its last four characters: "setup.sh.sig" (12
// characters) gives "setup.sh".
const QString kInstaller = QStringLiteral("setup.sh");
const QString kCompanion = QStringLiteral("setup.sh.sig");

// One call of the update prompt.
struct Prompt {
  QString updater;
  QStringList arguments;
  // Recorded so the test can check that the prompt gets the window set through SetMainWindow.
  QObject* mainWindow;
};

// A list entry whose hash no local copy matches.
QString FileXml(const QString& name, const QString& path) { return ::FileXml(name, path, QStringLiteral("7")); }

class InstallStepTest : public GrabkitMgrTest {
 protected:
  // The software-info config is set before Start so that the manager already knows the program's
  // own id when it is built.
  void SetUp() override {
    softwareInfo = HoldN4(NewConfig());
    softwareInfo->SetString("softwareinfo", "SOFTWAREID_QUIL", kOwnId.toLatin1().constData());
    software.SetSoftwareInfoConfig(softwareInfo.get());
    // Start's hook replaces the launcher with the recording one and the prompt with a lambda that
    // only records, so nothing real starts and no dialog appears.
    Start([this](CGrabkitMgr::Environment& e) {
      e.launcher = launcher;
      e.promptOwnUpdate = [this](const QString& updater, const QStringList& arguments, QObject* mainWindow) {
        prompts.push_back(Prompt{updater, arguments, mainWindow});
      };
    });
    // A direct connection runs the lambda on whatever thread emits the signal, which is why
    // updates is guarded by updatesLock.
    QObject::connect(manager.get(), &CGrabkitMgr::signals_UpdateSoftware, manager.get(),
                     [this](QString id, QString src, QString des, QString exe, QString reg) {
                       std::lock_guard<std::mutex> lock(updatesLock);
                       updates << QStringList{id, src, des, exe, reg}.join(QLatin1Char('|'));
                     },
                     Qt::DirectConnection);
  }

  // The starts recorded since the last call.
  std::vector<Launch> NewStarts() {
    // Slices the full record by the count already seen: with three starts recorded and seenStarts
    // at 1, it returns the last two and sets seenStarts to 3.
    std::vector<Launch> all = launcher->Starts();
    std::vector<Launch> fresh(all.begin() + static_cast<std::ptrdiff_t>(seenStarts), all.end());
    seenStarts = all.size();
    return fresh;
  }

  QStringList TakeUpdates() {
    std::lock_guard<std::mutex> lock(updatesLock);
    QStringList taken;
    // Swapping under the lock hands each emission to exactly one caller and leaves the list empty.
    taken.swap(updates);
    return taken;
  }

  QString DownNumber(const QString& id) {
    std::lock_guard<std::recursive_mutex> lock(software.GetTableLock());
    // The result of FindSoftware is dereferenced without a check, so the record must have been
    // added before this is called.
    return software.FindSoftware(id)->strDownNumber;
  }

  // The tests that expect a start write an empty file here first; without the file the updater is
  // not started.
  QString Updater() const { return ProgramFolder() + QStringLiteral("Updater.exe"); }

  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::size_t seenStarts = 0;
  std::vector<Prompt> prompts;
  N4Ref<N4Config> softwareInfo;
  std::mutex updatesLock;
  // One string per emission, for comparing whole calls in a single EXPECT.
  QStringList updates;  // "id|src|des|exe|reg" of every signals_UpdateSoftware
};

// What phase 2 of a full pack leaves in the pack's folder, unpacked (no execute bit):
// the client's files, the installer and its companion, the last file of the list.
TEST_F(InstallStepTest, AFinishedFullPackStartsExactlyItsCheckedInstaller) {
  AddClient(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED);
  const QString pack = PackFolder(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED);
  WriteList(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED,
            ListXml({FileXml(U("client"), U("client/")), FileXml(kInstaller, QString()), FileXml(kCompanion, QString())}));
  manager->ProcessUpdaterXml(QStringLiteral("1001"));
  for (const QString& file : {U("client/client"), kInstaller, kCompanion}) WriteFile(pack + file, "#!/bin/sh\n");
  // The file starts without an execute bit, so the check after RunInstaller shows that the bit was
  // set by RunInstaller itself.
  ASSERT_FALSE(QFileInfo(pack + kInstaller).isExecutable());

  LogCapture log;
  manager->RunInstaller(QStringLiteral("1001"), kCompanion, manager->CheckedPackFiles(QStringLiteral("1001")));
  // One start only: the installer from the pack's folder, with no arguments.
  EXPECT_EQ(NewStarts(), (std::vector<Launch>{{pack + kInstaller, {}, {}}}));
  EXPECT_TRUE(QFileInfo(pack + kInstaller).isExecutable());
  // Only the installer gets the execute bit; the companion that was named keeps its mode.
  EXPECT_FALSE(QFileInfo(pack + kCompanion).isExecutable());
  EXPECT_LT(log.IndexOf(U("[软件下载]执行安装包程序 begin")), log.IndexOf(U("[软件下载]执行安装包程序 end")));
  EXPECT_EQ(log.Count(U("[软件下载]执行安装包程序 begin")), 1);
  // The record's count goes from nothing to "1" as a result of this one download.
  EXPECT_EQ(DownNumber(QStringLiteral("1001")), U("1"));
  // A full pack goes to its installer and raises no updater signal.
  EXPECT_EQ(TakeUpdates(), QStringList());
}

// Only the list entries in the pack's own folder that phase 2 was handed count.
TEST_F(InstallStepTest, CheckedPackFilesAreTheFetchedFilesOfThePacksFolder) {
  // For an unknown id there are no checked files and no process.
  EXPECT_EQ(manager->CheckedPackFiles(QStringLiteral("1001")), QStringList());
  EXPECT_FALSE(manager->HasProcess(QStringLiteral("1001")));

  AddClient(QStringLiteral("1002"), SOFT_STATE_NEED_UPDATE);
  // An empty file, whose CRC-32 is 0, matching the list entry's Hash "0".
  WriteFile(InstallDir(QStringLiteral("1002")) + QStringLiteral("same"), "");
  WriteList(QStringLiteral("1002"), SOFT_STATE_NEED_UPDATE,
            ListXml({FileXml(U("a"), QString()), FileXml(U("b"), U("bin/")), FileXml(U("c"), U("/")),
                     // The installed copy matches (CRC-32 of no bytes is 0): not fetched.
                     QStringLiteral("<F Name=\"same\" Path=\"\" ServerName=\"s.rar\" ServerPath=\"\" Hash=\"0\" Size=\"1\"/>"),
                     FileXml(U("d"), QString())}));
  manager->ProcessUpdaterXml(QStringLiteral("1002"));
  // Every entry is listed, and only the one whose installed copy matches is marked differently
  // from the rest.
  EXPECT_EQ(Entries(QStringLiteral("1002")), QStringList({"a:0", "b:0", "c:0", "same:1", "d:0"}));
  // "b" lies in "bin/" and "c" in "/", outside the pack's own folder, and "same" was not fetched,
  // which leaves "a" and "d".
  EXPECT_EQ(manager->CheckedPackFiles(QStringLiteral("1002")), QStringList({"a", "d"}));
}

TEST_F(InstallStepTest, NoInstallerStartsUnlessThisDownloadCheckedIt) {
  // The cases cover the length rule: the companion name "setup.sh.sig" starts "setup.sh", ".sig"
  // leaves an empty name and starts nothing, and "abc", shorter than four characters, is started
  // whole. They also show that the id 1000 starts nothing, and that nothing starts unless the
  // named file is both in checked and on disk.
  const struct {
    const char* what;
    const char* id;
    int state;
    QString fileName;
    QStringList checked;
    QStringList onDisk;
    QString started;  // below the pack's folder; "" for nothing
  } cases[] = {
      {"the checked installer", "1001", SOFT_STATE_NOT_INSTALLED, kCompanion, {kInstaller, kCompanion}, {kInstaller}, kInstaller},
      {"a current client's full pack", "1003", SOFT_STATE_LATEST, kCompanion, {kInstaller, kCompanion}, {kInstaller}, kInstaller},
      {"left from another download", "1001", SOFT_STATE_NOT_INSTALLED, kCompanion, {kCompanion}, {kInstaller}, ""},
      {"listed but not there", "1001", SOFT_STATE_NOT_INSTALLED, kCompanion, {kInstaller, kCompanion}, {}, ""},
      {"in a folder of the pack", "1001", SOFT_STATE_NOT_INSTALLED, U("bin/setup.sh.sig"), {U("bin/setup.sh")}, {U("bin/setup.sh")}, ""},
      {"nothing fetched", "1001", SOFT_STATE_NOT_INSTALLED, QString(), {}, {}, ""},
      {"a name of four characters", "1001", SOFT_STATE_NOT_INSTALLED, U(".sig"), {QString(), U(".sig")}, {}, ""},
      {"a shorter name stays whole", "1001", SOFT_STATE_NOT_INSTALLED, U("abc"), {U("abc")}, {U("abc")}, U("abc")},
      {"the id 1000 runs no installer", "1000", SOFT_STATE_NOT_INSTALLED, kCompanion, {kInstaller, kCompanion}, {kInstaller}, ""},
  };
  for (const auto& c : cases) {
    const QString id = QString::fromLatin1(c.id);
    AddClient(id, c.state);
    const QString pack = PackFolder(id, c.state);
    // The pack folder is cleared for each case, so files written by an earlier case cannot make a
    // later one start something.
    QDir(pack).removeRecursively();
    for (const QString& file : c.onDisk) WriteFile(pack + file, "#!/bin/sh\n");
    const QString before = DownNumber(id);
    manager->RunInstaller(id, c.fileName, c.checked);
    const std::vector<Launch> expected =
        c.started.isEmpty() ? std::vector<Launch>{} : std::vector<Launch>{{pack + c.started, {}, {}}};
    EXPECT_EQ(NewStarts(), expected) << c.what;
    // The count rises by one in every case, including those where nothing starts.
    EXPECT_EQ(DownNumber(id).toInt(), before.toInt() + 1) << c.what;
  }
  EXPECT_EQ(TakeUpdates(), QStringList());
}

TEST_F(InstallStepTest, TheDownloadCountGoesUpByOne) {
  AddClient(QStringLiteral("1003"), SOFT_STATE_LATEST);
  const struct {
    const char* count;
    const char* raised;
  } cases[] = {{"100", "101"}, {"", "1"}, {"abc", "1"}, {"-3", "-2"}, {"9223372036854775807", "9223372036854775807"}};
  for (const auto& c : cases) {
    ChangeClient(QStringLiteral("1003"), [&c](SoftwareInfo& r) { r.strDownNumber = QString::fromLatin1(c.count); });
    manager->RunInstaller(QStringLiteral("1003"), QString(), {});
    EXPECT_EQ(DownNumber(QStringLiteral("1003")), QString::fromLatin1(c.raised)) << c.count;
  }
  // No record: nothing at all.
  manager->RunInstaller(QStringLiteral("4040"), kCompanion, {kInstaller});
  // For an id without a record, nothing starts and, as the lines below check, no record is
  // created.
  EXPECT_EQ(NewStarts(), std::vector<Launch>{});
  std::lock_guard<std::recursive_mutex> lock(software.GetTableLock());
  EXPECT_EQ(software.FindSoftware(QStringLiteral("4040")), nullptr);
}

// The update pack's folder, the install folder without its last '/', the program
// file and the registry sub-key; also when nothing had to be fetched, and for 1000.
TEST_F(InstallStepTest, AnUpdatePackGoesToTheUpdater) {
  // The id 1000, which never runs an installer, still hands its update pack to the updater.
  for (const char* id : {"1002", "1000"}) {
    AddClient(U(id), SOFT_STATE_NEED_UPDATE);
    // A named file and an empty name give the same signal, so an update pack with nothing fetched
    // still reaches the updater.
    for (const QString& fileName : {U("client"), QString()}) {
      LogCapture log;
      manager->RunInstaller(U(id), fileName, {});
      const QString installDir = InstallDir(U(id));
      // The fields are the id, the update pack's folder, the install folder minus its last '/',
      // the program "client", and the sub-key AddClient gives, such as "Client1002".
      EXPECT_EQ(TakeUpdates(), QStringList({QStringList{U(id), PackFolder(U(id), SOFT_STATE_NEED_UPDATE),
                                                        installDir.chopped(1), U("client"), U("Client") + id}
                                                .join(QLatin1Char('|'))}))
          << id;
      EXPECT_LT(log.IndexOf(U("[软件下载]调用updater.exe程序 begin")), log.IndexOf(U("[软件下载]调用updater.exe程序 end")));
    }
  }
  // RunInstaller only emits the signal for an update pack; it starts nothing itself.
  EXPECT_EQ(NewStarts(), std::vector<Launch>{});
}

TEST_F(InstallStepTest, TheUpdaterGetsItsArgumentListWithStarsForSpaces) {
  WriteFile(Updater(), "");
  LogCapture log;
  // Every space becomes '*', and the updater receives source, destination, program, "/r", sub-key,
  // "/c", "/b".
  manager->slots_UpdateSoftware(QStringLiteral("1002"), U("/home/a b/download/packs/1002/update/"), U("/opt/my client"),
                                U("my client"), U("Demo Client"));
  EXPECT_EQ(NewStarts(), (std::vector<Launch>{{Updater(),
                                              {U("/home/a*b/download/packs/1002/update/"), U("/opt/my*client"),
                                               U("my*client"), U("/r"), U("Demo*Client"), U("/c"), U("/b")},
                                              {}}}));
  // 1002 is not the program's own id, so the updater starts directly and no prompt is shown.
  EXPECT_TRUE(prompts.empty());
  EXPECT_EQ(log.Count(U("[软件下载]CGrabkitMgr::slots_UpdateSoftware 文件更新开始,软件id：1002")), 1);
  EXPECT_EQ(log.Count(U("[软件下载]CGrabkitMgr::slots_UpdateSoftware 文件更新结束")), 1);

  // With the launcher refusing, the start is still attempted and recorded once, and the failure is
  // logged with the updater's path and the reason.
  launcher->SetStartsFail(true);
  manager->slots_UpdateSoftware(QStringLiteral("1002"), U("/s"), U("/d"), U("e"), U("r"));
  EXPECT_EQ(NewStarts().size(), 1u);
  EXPECT_EQ(log.Count(U("[软件下载]程序启动失败:") + Updater() + U("，原因:refused by the test")), 1);
}

// The program's own update: the prompt gets the updater's command with "/a" and the
// main window; nothing starts until the user agrees.
TEST_F(InstallStepTest, TheOwnUpdateGoesToThePrompt) {
  WriteFile(Updater(), "");
  QObject mainWindow;
  manager->SetMainWindow(&mainWindow);
  LogCapture log;
  // A space in the source becomes '*' here too.
  manager->slots_UpdateSoftware(kOwnId, U("/s p/"), U("/d"), U("quillon"), U("Quillon"));
  // The program's own update starts nothing; it only asks.
  EXPECT_EQ(NewStarts(), std::vector<Launch>{});
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].updater, Updater());
  EXPECT_EQ(prompts[0].arguments,
            QStringList({U("/s*p/"), U("/d"), U("quillon"), U("/r"), U("Quillon"), U("/c"), U("/b"), U("/a")}));
  EXPECT_EQ(prompts[0].mainWindow, &mainWindow);
  // No end line is logged, unlike the client updates.
  EXPECT_EQ(log.Count(U("文件更新结束")), 0);
}

// Without "SOFTWAREID_QUIL" no id is the program's own: an update of a record with an
// empty id is a client's, not one that ends the program.
TEST_F(InstallStepTest, AnUnknownOwnIdMakesNoUpdateTheOwnOne) {
  WriteFile(Updater(), "");
  softwareInfo->SetString("softwareinfo", "SOFTWAREID_QUIL", "");
  // An empty own id in the config must not make the empty record id count as the program's own.
  manager->slots_UpdateSoftware(QString(), U("/s/"), U("/d"), U("e"), U("r"));
  EXPECT_TRUE(prompts.empty());
  EXPECT_EQ(NewStarts(), (std::vector<Launch>{{Updater(), {U("/s/"), U("/d"), U("e"), U("/r"), U("r"), U("/c"), U("/b")}, {}}}));
}

// Updater.exe is never written in this test, so for both a client and the program's own id only
// the begin and end lines are logged.
TEST_F(InstallStepTest, WithoutTheUpdaterNothingStarts) {
  for (const QString& id : {QStringLiteral("1002"), kOwnId}) {
    LogCapture log;
    manager->slots_UpdateSoftware(id, U("/s/"), U("/d"), U("e"), U("r"));
    QStringList lines = log.Lines();
    // Drops the "file(line) : " prefix so that only the message texts are compared.
    for (QString& line : lines) line = line.mid(line.indexOf(QLatin1String(" : ")) + 3);  // after "file(line) : "
    EXPECT_EQ(lines, QStringList({U("[软件下载]CGrabkitMgr::slots_UpdateSoftware 文件更新开始,软件id：") + id,
                                        U("[软件下载]CGrabkitMgr::slots_UpdateSoftware 文件更新结束")}))
        << id.toStdString();
  }
  EXPECT_EQ(NewStarts(), std::vector<Launch>{});
  EXPECT_TRUE(prompts.empty());
}

// A value that is empty would move the later ones to other positions; '*' would
// come back as a space.
TEST_F(InstallStepTest, AValueTheUpdaterCannotReadStartsNothing) {
  WriteFile(Updater(), "");
  // Empty, '*', a newline, a tab, DEL and U+0085: each is either lost or changed on the way to the
  // updater.
  const QString bad[] = {QString(), U("a*b"), U("a\nb"), U("a\tb"), U("a\x7f"), U("a") + QChar(0x85)};
  for (const QString& id : {QStringLiteral("1002"), kOwnId}) {
    // Positions 0 to 3 are source, destination, program and sub-key; each bad value is tried in
    // each position, once for a client and once for the program's own id.
    for (int position = 0; position < 4; ++position) {
      for (const QString& value : bad) {
        QStringList values{U("/s/"), U("/d"), U("e"), U("r")};
        values[position] = value;
        LogCapture log;
        manager->slots_UpdateSoftware(id, values[0], values[1], values[2], values[3]);
        // Each rejected call logs the parameter message once and still logs the end line.
        EXPECT_EQ(log.Count(U("[软件下载]updater.exe的参数")), 1) << position << " " << value.toStdString();
        EXPECT_EQ(log.Count(U("文件更新结束")), 1);
      }
    }
  }
  EXPECT_EQ(NewStarts(), std::vector<Launch>{});
  EXPECT_TRUE(prompts.empty());
}

// The end of phase 2 runs on grabkit's thread: the installer starts there, the
// updater on the GUI thread through the queued signal.
TEST_F(InstallStepTest, TheInstallerStartsWherePhaseTwoEndsAndTheUpdaterOnTheGuiThread) {
  WriteFile(Updater(), "");
  AddClient(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED);
  AddClient(QStringLiteral("1002"), SOFT_STATE_NEED_UPDATE);
  WriteFile(PackFolder(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED) + kInstaller, "");
  std::thread::id reactor;
  // The two calls run on a thread of their own that is joined before waiting, standing in for
  // grabkit's thread.
  std::thread([&] {
    reactor = std::this_thread::get_id();
    manager->RunInstaller(QStringLiteral("1001"), kCompanion, {kInstaller});
    manager->RunInstaller(QStringLiteral("1002"), QString(), {});
  }).join();
  // The updater's start comes only after the queued signal reaches this thread, so the test waits
  // for two starts instead of counting at once.
  ASSERT_TRUE(WaitUntil([this] { return launcher->Starts().size() == 2; }));
  const std::vector<Launch> starts = NewStarts();
  EXPECT_EQ(starts[0].program, PackFolder(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED) + kInstaller);
  // The installer was started on the thread that called RunInstaller.
  EXPECT_EQ(starts[0].thread, reactor);
  EXPECT_EQ(starts[1].program, Updater());
  // The updater was started on the test's own thread, the one that received the queued signal.
  EXPECT_EQ(starts[1].thread, std::this_thread::get_id());
}

}  // namespace
