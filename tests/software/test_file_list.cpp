// The list thread's work: the pack's "Updater.xml" read into the process, the files
// of an update pack whose installed copy matches left out, and a list that cannot be
// used failing the download.
#include "GrabkitMgrFixture.h"

#include "LogCapture.h"
#include "TempFiles.h"

namespace {

// The list's Hash is the CRC-32 as a decimal string; a hexadecimal or zero-padded form never
// matches, as the later cases show.
QString Crc(const QByteArray& bytes) { return QString::number(testfiles::crc32_of(bytes.toStdString())); }

// What a usable list emits: phase 1 for the software is cancelled and phase 2 is asked for.
const QStringList kHandBack{"CancelProcess(1001,Updater)", "GrabkitProcess(1001,2)"};
// What a failed download emits: the process is dropped and started again from phase 1.
const QStringList kRestart{"DelGrabkitProcess(1001)", "GrabkitProcess(1001,1)"};

// Installs a client whose program and data match the update list's CRCs while its readme does not,
// so the list has files to keep and files to fetch.
class FileListTest : public GrabkitMgrTest {
 protected:
  // The installed copies: a current program and data file, an old readme.
  void Install() {
    WriteFile(InstallDir(QStringLiteral("1001")) + QStringLiteral("client"), "client 2.0\n");
    WriteFile(InstallDir(QStringLiteral("1001")) + U("数据/行情.dat"), "quotes\n");
    WriteFile(InstallDir(QStringLiteral("1001")) + U("说明.txt"), "readme 1.0\n");
  }
  // The update pack's list: the same program and data, a new readme, a new file.
  QString UpdateList() {
    // The data file's Path uses backslashes on both sides and the new file's a forward slash, so
    // the comparison must cope with either separator.
    return ListXml({FileXml(U("client"), QString(), Crc("client 2.0\n")),
                    FileXml(U("行情.dat"), U("\\数据\\"), Crc("quotes\n")),
                    FileXml(U("说明.txt"), QString(), Crc("readme 2.0\n")),
                    FileXml(U("新功能.dll"), U("bin/"), Crc("new\n"))});
  }
};

// Neither a missing client nor a current one is compared with its install folder, so every entry
// stays at 0 even after Install wrote matching copies.
TEST_F(FileListTest, AFullPackDownloadsEveryFile) {
  for (const int state : {SOFT_STATE_NOT_INSTALLED, SOFT_STATE_LATEST}) {
    AddClient(QStringLiteral("1001"), state);
    if (state == SOFT_STATE_LATEST) Install();
    WriteList(QStringLiteral("1001"), state, UpdateList());
    manager->ProcessUpdaterXml(U("1001"));
    EXPECT_EQ(emitted->Take(), kHandBack) << state;
    EXPECT_EQ(Entries(U("1001")), QStringList({"client:0", "行情.dat:0", "说明.txt:0", "新功能.dll:0"})) << state;
  }
  // The second entry is the data file: its local path joins the pack folder with the Path in
  // forward slashes, while the server path keeps the Path exactly as the list wrote it.
  manager->WithProcess(U("1001"), [](DownloadProcess& record) {
    const FileEntry& data = *record.vectUpdateInfos[1];
    EXPECT_EQ(data.strLocalPath, U("packs/1001/full/数据/"));
    EXPECT_EQ(data.strServerPath, U("/packs/1001/full/\\数据\\"));
    EXPECT_EQ(data.strPath, U("\\数据\\"));
    EXPECT_EQ(data.size, 10);
    // The parsed crc32 printed back in decimal must equal the Hash text it came from.
    EXPECT_EQ(QString::number(data.crc32), data.strHash);
  });
}

// Only an update pack with an install folder is compared with what is installed.
TEST_F(FileListTest, AnUpdatePackLeavesOutWhatIsInstalledAlready) {
  // Each case restarts the manager, so a changed environment from one case does not carry over to
  // the next.
  const QStringList all{"client:0", "行情.dat:0", "说明.txt:0", "新功能.dll:0"};
  const struct {
    const char* what;
    bool installDir, crcFunction;
    QStringList entries;
  } cases[] = {
      {"installed", true, true, {"client:1", "行情.dat:1", "说明.txt:0", "新功能.dll:0"}},
      {"no install folder", false, true, all},
      {"no CRC32_From_File", true, false, all},
  };
  for (const auto& c : cases) {
    Start([&c](CGrabkitMgr::Environment& e) {
      // Pointing at a library that cannot be loaded leaves no CRC function, and then nothing is
      // compared.
      if (!c.crcFunction) e.crcLibraryPath = QStringLiteral("/nonexistent/liblx_common_z.so");
    });
    AddClient(QStringLiteral("1001"), SOFT_STATE_NEED_UPDATE);
    Install();
    // Without an install folder there is nothing to compare against, so all four files are
    // fetched.
    if (!c.installDir) ChangeClient(QStringLiteral("1001"), [](SoftwareInfo& r) { r.strInstallDir.clear(); });
    WriteList(QStringLiteral("1001"), SOFT_STATE_NEED_UPDATE, UpdateList());
    manager->ProcessUpdaterXml(U("1001"));
    EXPECT_EQ(emitted->Take(), kHandBack) << c.what;
    EXPECT_EQ(Entries(U("1001")), c.entries) << c.what;
  }
}

TEST_F(FileListTest, InstalledFilesAreFoundWhateverTheSeparators) {
  AddClient(QStringLiteral("1001"), SOFT_STATE_NEED_UPDATE);
  Install();
  // Trailing, doubled, missing or backslash separators, and a path folded into the Name, all reach
  // the same installed file.
  WriteList(QStringLiteral("1001"), SOFT_STATE_NEED_UPDATE,
            ListXml({FileXml(U("行情.dat"), U("数据/"), Crc("quotes\n")), FileXml(U("行情.dat"), U("\\\\数据\\\\"), Crc("quotes\n")),
                     FileXml(U("行情.dat"), U("数据"), Crc("quotes\n")), FileXml(U("数据\\行情.dat"), QString(), Crc("quotes\n")),
                     // A CRC written otherwise never matches: downloaded again.
                     FileXml(U("行情.dat"), U("数据/"), QStringLiteral("0") + Crc("quotes\n"))}));
  manager->ProcessUpdaterXml(U("1001"));
  EXPECT_EQ(emitted->Take(), kHandBack);
  EXPECT_EQ(Entries(U("1001")), QStringList({"行情.dat:1", "行情.dat:1", "行情.dat:1", "行情.dat:1", "行情.dat:0"}));
}

// Each list read replaces the entries of the one before; an empty list leaves no entries and still
// hands back, once per read.
TEST_F(FileListTest, ASecondListReplacesTheFirstAndAnEmptyListIsNoFailure) {
  AddClient(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED);
  WriteList(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED, UpdateList());
  manager->ProcessUpdaterXml(U("1001"));
  WriteList(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED, ListXml({FileXml(U("only"), QString(), U("5"))}));
  manager->ProcessUpdaterXml(U("1001"));
  EXPECT_EQ(Entries(U("1001")), QStringList({"only:0"}));
  WriteList(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED, ListXml({}));
  manager->ProcessUpdaterXml(U("1001"));
  EXPECT_EQ(Entries(U("1001")), QStringList());
  EXPECT_EQ(emitted->Take(), kHandBack + kHandBack + kHandBack);
}

// Each of these fails the download as any download error does; nothing of the list
// is kept and phase 2 is not started.
TEST_F(FileListTest, AListThatCannotBeUsedFailsTheDownload) {
  const QString good = FileXml(U("a"), QString(), U("1"));
  const struct {
    const char* what;
    const char* xml;  // nullptr: no list file
    QString list;
  } cases[] = {
      {"no list", nullptr, QString()},
      {"not XML", "", ListXml({good}).left(60)},
      {"climbing name", "", ListXml({good, FileXml(U("../../../.profile"), QString(), U("1"))})},
      {"climbing path", "", ListXml({FileXml(U("a"), U("..\\..\\..\\"), U("1")), good})},
      {"hexadecimal hash", "", ListXml({FileXml(U("a"), QString(), U("0x1F"))})},
      {"empty size", "", ListXml({FileXml(U("a"), QString(), U("1"), QString())})},
      {"files too large together", "",
       ListXml({FileXml(U("a"), QString(), U("1"), U("2147483647")), FileXml(U("b"), QString(), U("1"), U("1"))})},
  };
  AddClient(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED);
  for (const auto& c : cases) {
    // The list is removed before each case so the "no list" case really has none and no earlier
    // list leaks into later cases.
    QFile::remove(PackFolder(U("1001"), SOFT_STATE_NOT_INSTALLED) + QStringLiteral("Updater.xml"));
    if (c.xml) WriteList(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED, c.list);
    // Resets the shared failure counter, so each case must raise it to exactly 1.
    manager->AddRetryCount(0);
    manager->ProcessUpdaterXml(U("1001"));
    EXPECT_EQ(emitted->Take(), kRestart) << c.what;
    // The counter shows the failure went through the same restart path as any other download
    // error.
    EXPECT_EQ(manager->GetRetryCount(), 1) << c.what;
    EXPECT_EQ(Entries(U("1001")), QStringList()) << c.what;
  }
}

// The log gives the entry's 1-based index, the field that failed and the entry's fields, its
// ServerName being the Name with ".rar".
TEST_F(FileListTest, TheFailureNamesTheEntry) {
  AddClient(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED);
  WriteList(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED,
            ListXml({FileXml(U("a"), QString(), U("1")), FileXml(U("../evil"), U("x/"), U("2"))}));
  LogCapture log;
  manager->ProcessUpdaterXml(U("1001"));
  EXPECT_EQ(log.Count(U("[软件下载]软件1001的文件列表第2项的Name不可用，下载失败：Name=../evil,Path=x/,ServerName=../evil.rar")), 1)
      << log.Lines().join(QLatin1Char('\n')).toStdString();
}

// A software without a record, or a download path that climbs out: no list is read.
TEST_F(FileListTest, AnUnknownSoftwareOrAClimbingPackFails) {
  // An id with no record gets no list read and is restarted from phase 1.
  manager->ProcessUpdaterXml(U("4040"));
  EXPECT_EQ(emitted->Take(), QStringList({"DelGrabkitProcess(4040)", "GrabkitProcess(4040,1)"}));

  AddClient(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED);
  // A pack address with ".." maps to no local folder, so the planted list outside the download
  // root is never read.
  ChangeClient(QStringLiteral("1001"), [](SoftwareInfo& r) { r.strNewPackDownPath = U("http://h/../../outside/"); });
  WriteFile(DownloadRoot() + QStringLiteral("../outside/Updater.xml"), ListXml({FileXml(U("a"), QString(), U("1"))}).toUtf8());
  manager->ProcessUpdaterXml(U("1001"));
  EXPECT_EQ(emitted->Take(), kRestart);
  EXPECT_EQ(manager->GetLocalFullPath(U("http://h/../../outside/")), QString());
  // A normal full-pack address still maps under the download root.
  EXPECT_EQ(manager->GetLocalFullPath(FullPack(U("1001"))), DownloadRoot() + U("packs/1001/full/"));
}

// The whole hand-back through the thread and the queued slots: phase 2's race.
TEST_F(FileListTest, TheListThreadHandsPhaseTwoBack) {
  AddClient(QStringLiteral("1001"), SOFT_STATE_NEED_UPDATE);
  Install();
  WriteList(QStringLiteral("1001"), SOFT_STATE_NEED_UPDATE, UpdateList());
  // The process must already exist, otherwise the phase 2 hand-back starts no race.
  manager->AddGrabkitProcess(U("1001"), PHASE_UPDATER);  // phase 2 races only for a started process
  manager->StartUpdaterXmlThread(1001);
  // The first start came from AddGrabkitProcess; the second is the one handed back from the list
  // thread through the queued slots.
  ASSERT_TRUE(WaitUntil([] { return fakegrabkit::starts().size() >= 2; }));
  const fakegrabkit::RaceStart start = fakegrabkit::starts()[1];
  EXPECT_EQ(start.user.phase, PHASE_NORMAL);
  // Phase 2 of an update pack races the update servers.
  EXPECT_EQ(start.servers, (std::vector<std::pair<QByteArray, int>>{{"127.0.0.1", 8081}}));
  EXPECT_EQ(Entries(U("1001")), QStringList({"client:1", "行情.dat:1", "说明.txt:0", "新功能.dll:0"}));
}

}  // namespace
