// The updater program run as the program runs it, each case in a sandbox of its
// own: what it leaves in the install folder, the registry and its log.
#include "UpdaterSandbox.h"
#include "platform/SingleInstanceLock.h"

#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include "QStringPrinter.h"
#include "WaitUntil.h"

namespace {

using ListedFile = UpdaterSandbox::ListedFile;
using Snapshot = UpdaterSandbox::Snapshot;

// The uninstall key the updater is given after /r and that each case reads back.
const QString kKey = QStringLiteral("Client");
// The value snapshot() gives a folder.
const QString kFolder = QStringLiteral("<folder>");

// An installed client and the update pack for it: the program and the readme
// change, the data file is the same (so the download left it out), a library comes
// new in a new folder; user.ini is the user's and not listed.
struct Layout {
  QString pack = QStringLiteral("pack");
  QString install = QStringLiteral("install");
  // Only the program is listed at version 2.0; the others keep ListedFile's default of "1.0". The
  // data file is listed but left out of the pack folder.
  std::vector<ListedFile> list = {
      {QString(), QStringLiteral("client"), "new program", true, QString(), QStringLiteral("2.0")},
      {QString(), QStringLiteral("readme.txt"), "new readme"},
      {QStringLiteral("数据/"), QStringLiteral("行情.dat"), "same data", false},
      {QStringLiteral("lib/"), QStringLiteral("libnew.so"), "new library"},
  };
  // False writes no old client, so the update adds it as a new file.
  bool programInstalled = true;
};

// What a good update changes in the install folder.
const Snapshot kUpdated = {
    {QStringLiteral("client"), QStringLiteral("755 new program")},
    {QStringLiteral("readme.txt"), QStringLiteral("644 new readme")},
    {QStringLiteral("lib"), kFolder},
    {QStringLiteral("lib/libnew.so"), QStringLiteral("644 new library")},
};

// One updater run: how the layout and sandbox differ, the arguments, the expected exit status, the
// install-folder changes, DisplayVersion afterwards and a text the log must contain.
struct Case {
  const char* name;
  std::function<void(Layout&)> change;                // of the layout above
  std::function<void(const UpdaterSandbox&)> extra;   // more in the sandbox, after the layout
  std::function<QStringList(const UpdaterSandbox&, const Layout&)> arguments;  // null: the program's
  int exitStatus;
  // Keys are relative to the install folder and are laid over the snapshot taken before the run.
  // nullopt and an empty Snapshot both expect the sandbox unchanged.
  std::optional<Snapshot> changes;  // in the install folder; nothing: the sandbox is as it was
  QString version;                  // DisplayVersion afterwards
  QString logged;
};

// Gives gtest the case name when it prints a failing parameter.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The positions matter to Replacing: 0 is the pack folder, 1 the install folder, 2 the program
// file and 4 the key after /r.
QStringList ProgramArguments(const UpdaterSandbox& box, const Layout& layout) {
  return {box.argument(layout.pack), box.argument(layout.install), QStringLiteral("client"), QStringLiteral("/r"), kKey,
          QStringLiteral("/c"), QStringLiteral("/b")};
}

// The program's arguments with the one at index replaced by word.
std::function<QStringList(const UpdaterSandbox&, const Layout&)> Replacing(int index, QString word) {
  return [index, word](const UpdaterSandbox& box, const Layout& layout) {
    QStringList arguments = ProgramArguments(box, layout);
    arguments[index] = word;
    return arguments;
  };
}

// The program's arguments with word appended.
std::function<QStringList(const UpdaterSandbox&, const Layout&)> Adding(QString word) {
  return [word](const UpdaterSandbox& box, const Layout& layout) { return ProgramArguments(box, layout) << word; };
}

// In this table, exit status 0 goes with a finished update, 1 with a run stopped without changing
// the sandbox, and 2 with a rejected command line.
const std::vector<Case> kCases = {
    {"a good update", nullptr, nullptr, nullptr, 0, kUpdated, QStringLiteral("2.0"), QStringLiteral("update done")},
    {"folders with spaces",
     [](Layout& l) {
       // argument() turns these spaces into '*' on the command line.
       l.pack = QStringLiteral("down load/my pack");
       l.install = QStringLiteral("Program Files/my client");
     },
     nullptr, nullptr, 0, kUpdated, QStringLiteral("2.0"), QStringLiteral("update done")},
    {"the program file new to the folder gets its execute bit",
     [](Layout& l) { l.programInstalled = false; }, nullptr, nullptr, 0, kUpdated, QStringLiteral("2.0"),
     QStringLiteral("added client")},
    {"every file already installed",
     [](Layout& l) {
       // Nothing is in the pack, so nothing is copied, yet DisplayVersion still becomes 2.0.
       for (ListedFile& file : l.list) file.inPack = false;
     },
     nullptr, nullptr, 0, Snapshot{}, QStringLiteral("2.0"), QStringLiteral("0 files to copy")},
    {"a name with a folder of its own, as the download lays it out",
     [](Layout& l) { l.list.back() = {QString(), QStringLiteral("lib\\libnew.so"), "new library", false}; },
     [](const UpdaterSandbox& box) { box.write(QStringLiteral("pack/lib/libnew.so"), "new library"); }, nullptr, 0,
     kUpdated, QStringLiteral("2.0"), QStringLiteral("update done")},
    {"a stale copy in the pack of a file already installed",
     nullptr, [](const UpdaterSandbox& box) { box.write(QStringLiteral("pack/数据/行情.dat"), "stale data"); },
     nullptr, 0, kUpdated, QStringLiteral("2.0"), QStringLiteral("1 listed files already installed")},
    {"a list without the program file",
     [](Layout& l) { l.list.erase(l.list.begin()); }, nullptr, nullptr, 0,
     Snapshot{{QStringLiteral("readme.txt"), QStringLiteral("644 new readme")},
              {QStringLiteral("lib"), kFolder},
              {QStringLiteral("lib/libnew.so"), QStringLiteral("644 new library")}},
     QStringLiteral("1.0"), QStringLiteral("the list gives no version of client")},
    {"a file whose CRC is not the listed one",
     [](Layout& l) { l.list.back().hash = QStringLiteral("12345"); }, nullptr, nullptr, 1, std::nullopt,
     QStringLiteral("1.0"), QStringLiteral("the list says 12345: nothing replaced")},
    {"an entry whose folder leaves the install folder",
     [](Layout& l) { l.list.push_back({QStringLiteral("../outside/"), QStringLiteral("evil.txt"), "evil"}); }, nullptr,
     nullptr, 1, std::nullopt, QStringLiteral("1.0"), QStringLiteral("Path=../outside/,")},
    {"an entry whose name leaves the install folder",
     [](Layout& l) { l.list.push_back({QString(), QStringLiteral("../evil.txt"), "evil"}); }, nullptr, nullptr, 1,
     std::nullopt, QStringLiteral("1.0"), QStringLiteral("unusable Name")},
    {"a folder on the way that links outside",
     nullptr,
     [](const UpdaterSandbox& box) {
       // install/lib becomes a link to a folder beside the install folder, on the path of the
       // listed lib/libnew.so.
       QDir().mkpath(box.path(QStringLiteral("outside")));
       QFile::link(box.path(QStringLiteral("outside")), box.path(QStringLiteral("install/lib")));
     },
     nullptr, 1, std::nullopt, QStringLiteral("1.0"), QStringLiteral("is a symbolic link")},
    {"a listed file that is a folder in the install folder",
     nullptr, [](const UpdaterSandbox& box) { box.write(QStringLiteral("install/lib/libnew.so/keep"), "kept"); },
     nullptr, 1, std::nullopt, QStringLiteral("1.0"), QStringLiteral("put back client")},
    {"a list that is not XML",
     nullptr, [](const UpdaterSandbox& box) { box.write(QStringLiteral("pack/Updater.xml"), "<Updater><Files>"); },
     nullptr, 1, std::nullopt, QStringLiteral("1.0"), QStringLiteral("not well-formed")},
    {"no pack folder", nullptr, nullptr, Replacing(0, QStringLiteral("/nonexistent/pack")), 1, std::nullopt,
     QStringLiteral("1.0"), QStringLiteral("the pack folder /nonexistent/pack is missing")},
    {"no registry key", nullptr, nullptr, Replacing(4, QStringLiteral("Other")), 1, std::nullopt,
     QStringLiteral("1.0"), QStringLiteral("the registry key Other is missing")},
    {"no /r", nullptr, nullptr,
     [](const UpdaterSandbox& box, const Layout& layout) { return ProgramArguments(box, layout).mid(0, 3); }, 2,
     std::nullopt, QStringLiteral("1.0"), QStringLiteral("/r REG is needed")},
    {"a registry key that climbs", nullptr, nullptr, Replacing(4, QStringLiteral("..*Client")), 2, std::nullopt,
     QStringLiteral("1.0"), QStringLiteral("is not a registry sub-key")},
    {"a program file in a folder", nullptr, nullptr, Replacing(2, QStringLiteral("bin/client")), 2, std::nullopt,
     QStringLiteral("1.0"), QStringLiteral("is not a plain file name")},
    {"an unknown switch", nullptr, nullptr, Adding(QStringLiteral("/x")), 2, std::nullopt, QStringLiteral("1.0"),
     QStringLiteral("unknown word \"/x\"")},
    {"a switch given twice", nullptr, nullptr, Adding(QStringLiteral("/c")), 2, std::nullopt, QStringLiteral("1.0"),
     QStringLiteral("/c given twice")},
    {"an empty folder value", nullptr, nullptr, Replacing(1, QString()), 2, std::nullopt, QStringLiteral("1.0"),
     QStringLiteral("an empty folder")},
};

class UpdaterRun : public ::testing::TestWithParam<Case> {};

TEST_P(UpdaterRun, LeavesWhatItShould) {
  const Case& c = GetParam();
  UpdaterSandbox box;
  ASSERT_TRUE(box.ready());
  Layout layout;
  // The change is applied before anything is written, since the install files and the pack follow
  // the layout.
  if (c.change) c.change(layout);
  // With its trailing slash, this is the prefix of the install folder's snapshot keys and the
  // InstallLocation value.
  const QString install = layout.install + QLatin1Char('/');
  if (layout.programInstalled) {
    // Written as an executable script (mode 755), the mode kUpdated expects to find on the
    // replaced client.
    ASSERT_TRUE(box.writeScript(install + QStringLiteral("client"), "old program"));
  }
  ASSERT_TRUE(box.write(install + QStringLiteral("readme.txt"), "old readme"));
  ASSERT_TRUE(box.write(install + QStringLiteral("数据/行情.dat"), "same data"));
  // Not listed, so any run must leave it as it is.
  ASSERT_TRUE(box.write(install + QStringLiteral("user.ini"), "the user's"));
  ASSERT_TRUE(box.writePack(layout.pack, layout.list));
  ASSERT_TRUE(box.registry().setUninstallString(kKey, QStringLiteral("InstallLocation"), box.path(install)));
  ASSERT_TRUE(box.registry().setUninstallString(kKey, QStringLiteral("DisplayVersion"), QStringLiteral("1.0")));
  // Runs after the layout so it can overwrite pack or install files the layout wrote.
  if (c.extra) c.extra(box);
  // Covers the pack and the install folder; it is taken after the extra step, so the extra files
  // count as the starting state.
  const Snapshot before = box.snapshot();

  const QStringList arguments = c.arguments ? c.arguments(box, layout) : ProgramArguments(box, layout);
  EXPECT_EQ(box.run(arguments), c.exitStatus);

  Snapshot expected = before;
  // Each change lands under the install prefix. For example, "client" becomes "install/client" →
  // "755 new program", while the pack's entries stay as they were.
  for (const auto& change : c.changes.value_or(Snapshot{})) expected[install + change.first] = change.second;
  EXPECT_EQ(box.snapshot(), expected);
  const std::optional<quillon::RegistryStore::Key> key = box.registry().openUninstallKey(kKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->readString(QStringLiteral("DisplayVersion"), 260), c.version);
  // InstallLocation is never rewritten, whatever the case.
  EXPECT_EQ(key->readString(QStringLiteral("InstallLocation"), 260), box.path(install));
  const QString log = box.log();
  EXPECT_TRUE(log.contains(c.logged)) << log.toStdString();
  // The log records the start with the arguments joined by spaces.
  EXPECT_TRUE(log.contains(QStringLiteral("[升级程序]start: ") + arguments.join(QLatin1Char(' ')))) << log.toStdString();
}

// Test names keep the case's letters and digits; for example, "a good update" becomes
// "agoodupdate".
INSTANTIATE_TEST_SUITE_P(Table, UpdaterRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return UpdaterSandbox::caseName(info.param.name);
                         });

// The program's own update: the updater waits while the program holds its lock,
// then replaces its files and starts it again from its folder.
class OwnUpdate : public ::testing::Test {
 protected:
  // The program folder is also the install folder here. It holds an executable "quillon" that
  // reports itself as "old", plus the library the pack will replace, under registry key Quillon at
  // version 1.0.
  void SetUp() override {
    ASSERT_TRUE(box.ready());
    ASSERT_TRUE(box.writeScript(QStringLiteral("prog/quillon"), Restarted("old")));
    ASSERT_TRUE(box.write(QStringLiteral("prog/libold.so"), "old library"));
    ASSERT_TRUE(box.registry().setUninstallString(QStringLiteral("Quillon"), QStringLiteral("DisplayVersion"),
                                                  QStringLiteral("1.0")));
  }

  // A program that writes down which one it is, where it runs and its arguments.
  static QByteArray Restarted(const char* which) {
    // The script writes "<which> <working folder> <argument count>" to a temporary file and
    // renames it. Restart therefore never reads a half-written marker.
    return QByteArray("#!/bin/sh\necho \"") + which + " $PWD $#\" > \"$(dirname \"$0\")/restarted.tmp\"\n" +
           "mv \"$(dirname \"$0\")/restarted.tmp\" \"$(dirname \"$0\")/restarted\"\n";
  }

  // A non-empty libraryHash is listed for the library in place of its CRC.
  bool WritePack(const QByteArray& program, const QString& libraryHash = QString()) {
    return box.writePack(QStringLiteral("pack"),
                         {{QString(), QStringLiteral("quillon"), program, true, QString(), QStringLiteral("2.0")},
                          {QString(), QStringLiteral("libold.so"), "new library", true, libraryHash}});
  }

  // The same order as ProgramArguments, with the program folder as install folder, plus /a.
  QStringList Arguments() const {
    return {box.argument(QStringLiteral("pack")), box.argument(QStringLiteral("prog")), QStringLiteral("quillon"),
            QStringLiteral("/r"), QStringLiteral("Quillon"), QStringLiteral("/c"), QStringLiteral("/b"),
            QStringLiteral("/a")};
  }

  // The line the restarted program wrote, once it is there.
  QString Restart() const {
    const QString marker = box.programFolder() + QStringLiteral("restarted");
    // An empty result means the marker never appeared within the wait.
    if (!WaitUntil([&marker] { return QFile::exists(marker); }, UpdaterSandbox::kWaitMs)) return QString();
    QFile file(marker);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
  }

  QString Version() const {
    const auto key = box.registry().openUninstallKey(QStringLiteral("Quillon"));
    // Empty when the key or the value is missing.
    return key ? key->readString(QStringLiteral("DisplayVersion"), 260).value_or(QString()) : QString();
  }

  // Holds the single-instance lock the program would hold, in the sandbox's runtime folder, for as
  // long as the pointer lives.
  std::unique_ptr<quillon::SingleInstanceLock> HoldProgramLock() const {
    return std::make_unique<quillon::SingleInstanceLock>(QStringLiteral("Quillon"), box.runtimeFolder());
  }

  UpdaterSandbox box;
};

TEST_F(OwnUpdate, WaitsForTheProgramThenReplacesAndRestartsIt) {
  ASSERT_TRUE(WritePack(Restarted("new")));
  auto programLock = HoldProgramLock();
  ASSERT_EQ(programLock->state(), quillon::SingleInstanceLock::State::Held);
  const Snapshot before = box.snapshot();

  auto updater = box.start(Arguments(), box.environment());
  // The log line shows the updater has reached the wait on the lock.
  ASSERT_TRUE(WaitUntil([this] { return box.log().contains(QStringLiteral("for the program to end")); },
                        UpdaterSandbox::kWaitMs));
  // It cannot have the lock yet, so it has touched nothing.
  EXPECT_EQ(box.snapshot(), before);
  EXPECT_EQ(updater->state(), QProcess::Running);

  // Releasing the lock lets the updater go on.
  programLock.reset();  // the program ends
  EXPECT_EQ(UpdaterSandbox::finish(*updater), 0);
  // The expected line is "new <program folder> 0": the replaced script runs in the program folder
  // with no arguments. cleanPath drops the trailing slash, matching $PWD.
  EXPECT_EQ(Restart(), QStringLiteral("new %1 0").arg(QDir::cleanPath(box.programFolder())));
  EXPECT_EQ(Version(), QStringLiteral("2.0"));
  QFile library(box.programFolder() + QStringLiteral("libold.so"));
  ASSERT_TRUE(library.open(QIODevice::ReadOnly));
  EXPECT_EQ(library.readAll(), QByteArray("new library"));
  const QString log = box.log();
  EXPECT_TRUE(log.contains(QStringLiteral("the program has ended"))) << log.toStdString();
  // The log names the full path of the program it started.
  EXPECT_TRUE(log.contains(QStringLiteral("started ") + box.programFolder() + QStringLiteral("quillon"))) << log.toStdString();
}

TEST_F(OwnUpdate, AFailedUpdateStillStartsTheOldProgram) {
  // The listed hash "1" stands in for the library's CRC, and with it listed the run exits with 1.
  ASSERT_TRUE(WritePack(Restarted("new"), QStringLiteral("1")));
  const Snapshot before = box.snapshot();
  EXPECT_EQ(box.run(Arguments()), 1);
  EXPECT_EQ(Restart(), QStringLiteral("old %1 0").arg(QDir::cleanPath(box.programFolder())));
  // The marker was written by the restarted old program; with it removed, every other file must be
  // as before.
  QFile::remove(box.programFolder() + QStringLiteral("restarted"));
  EXPECT_EQ(box.snapshot(), before);
  EXPECT_EQ(Version(), QStringLiteral("1.0"));
}

TEST_F(OwnUpdate, GivesUpWhileTheProgramRuns) {
  ASSERT_TRUE(WritePack(Restarted("new")));
  const auto programLock = HoldProgramLock();
  const Snapshot before = box.snapshot();
  QProcessEnvironment env = box.environment();
  // This cuts the updater's wait to 200 ms while the lock stays held for the whole run.
  env.insert(QStringLiteral("QUILLON_UPDATER_WAIT_MS"), QStringLiteral("200"));
  auto updater = box.start(Arguments(), env);
  EXPECT_EQ(UpdaterSandbox::finish(*updater), 1);
  // With no marker in the snapshot, the old program was not started again.
  EXPECT_EQ(box.snapshot(), before);  // no restart either
  EXPECT_EQ(Version(), QStringLiteral("1.0"));
  EXPECT_TRUE(box.log().contains(QStringLiteral("the program still runs: nothing replaced"))) << box.log().toStdString();
}

}  // namespace
