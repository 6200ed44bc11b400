// The program folder, its registry and the program's software table, made once per
// process (the software manager reads the registry root when it is first used): the
// clients of a test's server list, laid out on disk as installed, out of date or
// missing.
#pragma once

#include "TestProgramFolder.h"
#include "app/Mainwin.h"
#include "net/notices/PushmsgMgr.h"
#include "platform/Gbk.h"
#include "software/CSoftwareMgr.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>

enum class Installed { kNo, kOld, kCurrent };

class Clients {
 public:
  static Clients& Get() {
    static Clients* const clients = new Clients;
    return *clients;
  }

  // A client of the server's list, laid out on disk as `installed` says, its program
  // file `exeName` inside its install folder.
  void Add(const QString& id, const QString& name, const QString& installPro, Installed installed,
           const QString& exeName = QStringLiteral("client")) {
    exeNames_[id] = exeName;
    Lay(id, installed);
    SoftwareInfo info;
    info.strSoftId = id;
    info.strSoftName = name;
    info.strInstallPro = installPro;
    info.strRegeditPath = SubKey(id);
    info.strExeName = exeName;
    info.strSoftVersion = kNewest;
    CSoftwareMgr::GetInstance()->AddOrUpdateSoftware(info);
  }

  // Installs, updates or removes a client behind the table's back. Files are
  // replaced whole, so a poll in between sees the state before or after.
  void Lay(const QString& id, Installed installed) {
    const QString program = Program(id);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
    if (installed == Installed::kNo) {
      QFile::remove(program);
      QFile::remove(folder_.path(kUninstall + SubKey(id) + QStringLiteral(".ini")));
      return;
    }
    const QString version = installed == Installed::kOld ? QStringLiteral("1.0") : kNewest;
    ASSERT_TRUE(WriteWhole(program, "#!/bin/sh\n"));
    ASSERT_TRUE(WriteWhole(folder_.path(kUninstall + SubKey(id) + QStringLiteral(".ini")),
                           quillon::toGbk(QStringLiteral("[values]\nInstallLocation=%1\nDisplayVersion=%2\n")
                                              .arg(InstallFolder(id), version))));
  }

  // Where the client's program file is when it is installed.
  QString Program(const QString& id) const { return InstallFolder(id) + exeNames_.at(id); }

  const TestProgramFolder& Folder() const { return folder_; }

  int State(const QString& id) {
    CSoftwareMgr* software = CSoftwareMgr::GetInstance();
    std::lock_guard<std::recursive_mutex> lock(software->GetTableLock());
    const SoftwareInfo* record = software->FindSoftware(id);
    return record ? record->nState : 0;
  }

 private:
  const QString kNewest = QStringLiteral("2.0");
  const QString kUninstall =
      QStringLiteral("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/");

  Clients() {
    qputenv("QUILLON_REGISTRY", folder_.path(QStringLiteral("registry")).toUtf8());
    QDir().mkpath(folder_.path(kUninstall));
    // Nothing shows unless a test asks; upgrade reminders are not held back by the hour.
    CPushmsgMgr::SetWorkerWaits(std::chrono::hours(1), std::chrono::hours(1));
    CPushmsgMgr::SetClock([] { return QTime(20, 0); });
  }

  QString InstallFolder(const QString& id) const { return folder_.path(QStringLiteral("clients/") + id + '/'); }
  static QString SubKey(const QString& id) { return QStringLiteral("Client") + id; }
  static bool WriteWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
  }

  TestProgramFolder folder_;
  std::map<QString, QString> exeNames_;  // id -> program file name
};

// Timers that stay quiet for the length of any test; a test shortens the one it reads.
inline Mainwin::TimerIntervals Quiet() {
  constexpr int kNever = 3600 * 1000;
  Mainwin::TimerIntervals intervals;
  intervals.heartbeatMs = kNever;
  intervals.statusPollMs = kNever;
  intervals.missingReminderFirstMs = kNever;
  intervals.updateReminderFirstMs = kNever;
  intervals.reminderRepeatMs = kNever;
  return intervals;
}
