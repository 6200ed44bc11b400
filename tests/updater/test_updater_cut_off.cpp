// The updater killed at one exact step of an update (strace stops it with SIGKILL as
// it enters the chosen system call), and then run again with the same command line:
// after the kill the program file is whole and starts, every listed file is the old
// or the new one and the registry is never ahead of the files; after the next run
// the install folder is what a whole run leaves, and no staging folder is left.
#include "UpdaterSandbox.h"

#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/file.h>
#include <unistd.h>

#include "QStringPrinter.h"

namespace {

using ListedFile = UpdaterSandbox::ListedFile;
using Snapshot = UpdaterSandbox::Snapshot;

const QString kKey = QStringLiteral("Client");
const QByteArray kOldProgram = "#!/bin/sh\necho old\n";
const QByteArray kNewProgram = "#!/bin/sh\necho new\n";
// The calls strace watches; a step is the Nth call of one of them.
const QString kCalls = QStringLiteral("rename,renameat,renameat2,link,linkat,mkdir,mkdirat,unlink,unlinkat");

// An installed client and its update: the program and the readme change, the data
// file is the same (the download left it out), a library comes new in a new folder.
struct Install {
  bool folderInTheWay = false;  // a folder where the library goes: the update fails

  bool Write(const UpdaterSandbox& box) const {
    return box.writeScript(QStringLiteral("install/client"), kOldProgram) &&
           box.write(QStringLiteral("install/readme.txt"), "old readme") &&
           box.write(QStringLiteral("install/数据/行情.dat"), "same data") &&
           box.write(QStringLiteral("install/user.ini"), "the user's") &&
           (!folderInTheWay || box.write(QStringLiteral("install/lib/libnew.so/keep"), "kept")) &&
           box.writePack(QStringLiteral("pack"),
                         {{QString(), QStringLiteral("client"), kNewProgram, true, QString(), QStringLiteral("2.0")},
                          {QString(), QStringLiteral("readme.txt"), "new readme"},
                          {QStringLiteral("数据/"), QStringLiteral("行情.dat"), "same data", false},
                          {QStringLiteral("lib/"), QStringLiteral("libnew.so"), "new library"}}) &&
           box.registry().setUninstallString(kKey, QStringLiteral("DisplayVersion"), QStringLiteral("1.0"));
  }
};

QStringList Arguments(const UpdaterSandbox& box) {
  return {box.argument(QStringLiteral("pack")), box.argument(QStringLiteral("install")), QStringLiteral("client"),
          QStringLiteral("/r"), kKey, QStringLiteral("/c"), QStringLiteral("/b")};
}

QString Strace() { return QStandardPaths::findExecutable(QStringLiteral("strace")); }

// The updater under strace, its calls written to `trace`; with `inject`, the call
// it names kills it.
int RunTraced(const UpdaterSandbox& box, const QString& trace, const QString& inject = QString()) {
  QStringList arguments = {QStringLiteral("-qq"), QStringLiteral("-e"), QStringLiteral("signal=none"),
                           QStringLiteral("-e"), QStringLiteral("trace=") + kCalls, QStringLiteral("-o"), trace};
  if (!inject.isEmpty()) arguments << QStringLiteral("-e") << inject;
  arguments << box.programFolder() + QStringLiteral("Updater.exe") << Arguments(box);
  return UpdaterSandbox::finish(*sandboxprocess::Start(Strace(), arguments, box.environment(), box.root()));
}

QStringList Lines(const QString& file) {
  QFile in(file);
  return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                      : QStringList();
}

// The strace option that kills the updater as it enters the `occurrence`th call
// matching `step` in the trace of a whole run; "" when the run makes none.
QString KillAt(const QStringList& trace, const QRegularExpression& step, int occurrence) {
  std::map<QString, int> seen;  // strace counts each call by its own name
  for (const QString& line : trace) {
    const QString call = line.section(QLatin1Char('('), 0, 0);
    ++seen[call];
    if (step.match(line).hasMatch() && --occurrence == 0)
      return QStringLiteral("inject=%1:signal=SIGKILL:when=%2").arg(call).arg(seen[call]);
  }
  return QString();
}

const std::map<QString, QByteArray> kOld = {{QStringLiteral("client"), kOldProgram},
                                            {QStringLiteral("readme.txt"), "old readme"}};
const std::map<QString, QByteArray> kNew = {{QStringLiteral("client"), kNewProgram},
                                            {QStringLiteral("readme.txt"), "new readme"},
                                            {QStringLiteral("lib/libnew.so"), "new library"}};

QByteArray Read(const QString& file) {
  QFile in(file);
  return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
}

QString Version(const UpdaterSandbox& box) {
  const auto key = box.registry().openUninstallKey(kKey);
  return key ? key->readString(QStringLiteral("DisplayVersion"), 260).value_or(QString()) : QStringLiteral("<no key>");
}

// The sandbox `before` as a whole run of the update leaves it.
Snapshot Updated(Snapshot before) {
  before[QStringLiteral("install/client")] = QStringLiteral("755 ") + QString::fromUtf8(kNewProgram);
  before[QStringLiteral("install/readme.txt")] = QStringLiteral("644 new readme");
  before[QStringLiteral("install/lib")] = QStringLiteral("<folder>");
  before[QStringLiteral("install/lib/libnew.so")] = QStringLiteral("644 new library");
  return before;
}

struct KillPoint {
  const char* name;
  Install install;
  const char* step;  // a line of the trace: the call killed on entry
  int occurrence;
  bool updates;      // the next run ends with the whole new version (else as before)
};

void PrintTo(const KillPoint& k, std::ostream* os) { *os << k.name; }

const std::vector<KillPoint> kKillPoints = {
    {"while it keeps the old copies", {}, R"(^linkat\(.*/install/readme\.txt")", 1, true},
    {"at the journal write", {}, R"(^rename\(".*", ".*/\.Updater-\w{6}/journal"\))", 1, true},
    {"at the program file", {}, R"(^rename\(".*", ".*/install/client"\))", 1, true},
    {"at a replaced file", {}, R"(^rename\(".*", ".*/install/readme\.txt"\))", 1, true},
    {"at the folder of a new file", {}, R"(^mkdir\(".*/install/lib",)", 1, true},
    {"at a file in a new folder", {}, R"(^rename\(".*", ".*/install/lib/libnew\.so"\))", 1, true},
    {"at the registry write", {}, R"(^rename\(".*", ".*/registry/.*/Client\.ini"\))", 1, true},
    {"at the staging folder's removal", {}, R"(^unlinkat\(\d+, "journal", 0\))", 1, true},
    {"while it marks a failed update for undoing", {true}, R"(^rename\(".*", ".*/\.Updater-\w{6}/journal"\))", 2,
     false},
    {"while it puts the old files back", {true}, R"(^rename\(".*/old-1", ".*/install/readme\.txt"\))", 1, false},
};

class UpdaterCutOff : public ::testing::TestWithParam<KillPoint> {};

TEST_P(UpdaterCutOff, LeavesAProgramThatStartsAndTheNextRunFinishes) {
  const KillPoint& k = GetParam();
  ASSERT_FALSE(Strace().isEmpty()) << "strace is needed (deps/debian-packages.txt)";

  // Where the step lies in a whole run.
  UpdaterSandbox whole;
  ASSERT_TRUE(whole.ready() && k.install.Write(whole));
  // In the runtime folder, which the snapshots leave out.
  const QString wholeTrace = whole.path(QStringLiteral("run/trace"));
  RunTraced(whole, wholeTrace);
  const QString inject = KillAt(Lines(wholeTrace), QRegularExpression(QString::fromUtf8(k.step)), k.occurrence);
  ASSERT_FALSE(inject.isEmpty()) << "no such step in\n" << Lines(wholeTrace).join(QLatin1Char('\n')).toStdString();

  UpdaterSandbox box;
  ASSERT_TRUE(box.ready() && k.install.Write(box));
  const Snapshot before = box.snapshot();
  const QString trace = box.path(QStringLiteral("run/trace"));
  EXPECT_EQ(RunTraced(box, trace, inject), -1) << "not killed";
  QString killedAt;  // strace ends the killed call's line with "= ?"
  for (const QString& line : Lines(trace)) {
    if (line.endsWith(QLatin1String("= ?"))) killedAt = line;
  }
  EXPECT_TRUE(QRegularExpression(QString::fromUtf8(k.step)).match(killedAt).hasMatch())
      << "killed at " << killedAt.toStdString();

  // The program file is whole and starts: the old one or the new one.
  QProcess program;
  program.start(box.path(QStringLiteral("install/client")), QStringList());
  ASSERT_TRUE(program.waitForFinished(testwait::ScaledMs(UpdaterSandbox::kWaitMs))) << "the program file does not start";
  const QByteArray said = program.readAllStandardOutput();
  EXPECT_TRUE(said == "old\n" || said == "new\n") << said.toStdString();
  bool allNew = true;
  for (const auto& file : kNew) {
    const QByteArray now = Read(box.path(QStringLiteral("install/") + file.first));
    const auto old = kOld.find(file.first);
    const QByteArray was = old == kOld.end() ? QByteArray("<missing>") : old->second;
    EXPECT_TRUE(now == file.second || now == was) << file.first.toStdString() << ": " << now.toStdString();
    allNew = allNew && now == file.second;
  }
  // Never ahead of the files.
  if (!allNew) {
    EXPECT_EQ(Version(box), QStringLiteral("1.0"));
  }

  // The next run with the same command line finishes the job.
  EXPECT_EQ(box.run(Arguments(box)), k.updates ? 0 : 1) << box.log().toStdString();
  EXPECT_EQ(box.snapshot(), k.updates ? Updated(before) : before) << box.log().toStdString();
  EXPECT_EQ(Version(box), k.updates ? QStringLiteral("2.0") : QStringLiteral("1.0"));
}

INSTANTIATE_TEST_SUITE_P(KillPoints, UpdaterCutOff, ::testing::ValuesIn(kKillPoints),
                         [](const ::testing::TestParamInfo<KillPoint>& info) {
                           return UpdaterSandbox::caseName(info.param.name);
                         });

// Folders in the install folder that the next run must not touch, beside an update
// that it does: what they hold and what they point to stays as it is.
struct LeftAlone {
  const char* name;
  std::function<bool(const UpdaterSandbox&)> plant;
  bool held;  // the test holds the folder's lock, as a running updater does
  const char* logged;
};

void PrintTo(const LeftAlone& c, std::ostream* os) { *os << c.name; }

// A journal that would put "old-0" back over `path`.
bool PlantJournal(const UpdaterSandbox& box, const QString& path, const QString& folder = QString()) {
  const QString staging = QStringLiteral("install/.Updater-Jrn000/");
  return box.write(staging + QStringLiteral("journal"),
                   QStringLiteral("{\"direction\":\"back\",\"registryKey\":\"Client\",\"newFolders\":[%1],"
                                  "\"files\":[{\"path\":\"%2\",\"replaces\":true}]}")
                       .arg(folder.isEmpty() ? QString() : QLatin1Char('"') + folder + QLatin1Char('"'), path)
                       .toUtf8()) &&
         box.write(staging + QStringLiteral("old-0"), "not for outside") &&
         box.write(QStringLiteral("outside/victim"), "outside");
}

const std::vector<LeftAlone> kLeftAlone = {
    {"a journal naming a file outside",
     [](const UpdaterSandbox& box) { return PlantJournal(box, QStringLiteral("../outside/victim")); }, false,
     "its journal is unusable: the file \"../outside/victim\" leaves the install folder"},
    {"a journal naming an absolute path",
     [](const UpdaterSandbox& box) { return PlantJournal(box, box.path(QStringLiteral("outside/victim"))); }, false,
     "its journal is unusable"},
    {"a journal naming a folder outside",
     [](const UpdaterSandbox& box) {
       return QDir().mkpath(box.path(QStringLiteral("empty"))) &&
              PlantJournal(box, QStringLiteral("lib/libnew.so"), QStringLiteral("../empty"));
     },
     false, "the folder \"../empty\" leaves the install folder"},
    {"a link by a staging folder's name",
     [](const UpdaterSandbox& box) {
       return box.write(QStringLiteral("outside/new-0"), "outside") &&
              QFile::link(box.path(QStringLiteral("outside")), box.path(QStringLiteral("install/.Updater-Link00")));
     },
     false, "left alone: cannot open"},
    {"a folder of another name",
     [](const UpdaterSandbox& box) { return box.write(QStringLiteral("install/.Updater-old/new-0"), "mine"); }, false,
     "update done"},
    {"a folder that a running updater holds",
     [](const UpdaterSandbox& box) { return box.write(QStringLiteral("install/.Updater-Held00/new-0"), "in work"); },
     true, "belongs to an updater still running"},
};

class EarlierRunFolders : public ::testing::TestWithParam<LeftAlone> {};

TEST_P(EarlierRunFolders, AreLeftAsTheyAre) {
  const LeftAlone& c = GetParam();
  UpdaterSandbox box;
  ASSERT_TRUE(box.ready() && Install{}.Write(box) && c.plant(box));
  int held = -1;
  if (c.held) {
    held = ::open(QFile::encodeName(box.path(QStringLiteral("install/.Updater-Held00"))).constData(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  }
  const Snapshot before = box.snapshot();
  EXPECT_EQ(box.run(Arguments(box)), 0);
  if (held >= 0) ::close(held);
  EXPECT_EQ(box.snapshot(), Updated(before));
  EXPECT_EQ(Version(box), QStringLiteral("2.0"));
  EXPECT_TRUE(box.log().contains(QString::fromUtf8(c.logged))) << box.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, EarlierRunFolders, ::testing::ValuesIn(kLeftAlone),
                         [](const ::testing::TestParamInfo<LeftAlone>& info) {
                           return UpdaterSandbox::caseName(info.param.name);
                         });

}  // namespace
