/*
 * Tests the software table that CSoftwareMgr keeps, over a temporary folder that holds both the
 * registry store and the install folders. The fixture's install creates a program file and writes
 * its folder and version into an uninstall entry; uninstall deletes both again. Each test passes
 * server rows to AddOrUpdateSoftware or asks for a refresh, then reads records through
 * FindSoftware or the table while holding the table's recursive lock. The last test runs a filler,
 * a reminder, a reader and a walker in step, and counts every record it sees half updated.
 */
#include "n4sdk/n4config.h"
#include "platform/RegistryStore.h"
#include "software/CSoftwareMgr.h"

#include "InStep.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Builds one row of a server list. The registry path "Client<id>" names the same uninstall subkey
// that install writes, so the manager can find the version installed for this id.
SoftwareInfo row(const QString& id, const QString& newest = QStringLiteral("2.0.0")) {
  SoftwareInfo info;
  info.strSoftId = id;
  info.strSoftName = QStringLiteral("client ") + id;
  info.strRegeditPath = QStringLiteral("Client") + id;
  info.strExeName = QStringLiteral("client");
  info.strSoftVersion = newest;
  info.strDownNumber = QStringLiteral("7");
  return info;
}

// Clients installed the way their installers would: a folder with the program file
// and an uninstall entry. No decompression helper: versions come from the registry.
class SoftwareTableTest : public ::testing::Test {
 protected:
  // The manager is built with this root, so it reads exactly the entries that install and
  // uninstall write.
  QString registryRoot() const { return dir.path() + QStringLiteral("/registry"); }
  // For id "11" and folder "opt" this gives <tmp>/opt/11/client.
  QString programFile(const QString& id, const QString& folder) const {
    return dir.path() + QLatin1Char('/') + folder + QLatin1Char('/') + id + QStringLiteral("/client");
  }

  void install(const QString& id, const QString& version, const QString& folder = QStringLiteral("opt")) {
    const QString program = programFile(id, folder);
    // Creates the parent folder <tmp>/<folder>/<id>, because the file cannot be opened until that
    // folder exists.
    ASSERT_TRUE(QDir().mkpath(program.left(program.lastIndexOf(QLatin1Char('/')))));
    QFile file(program);
    // Opening the file for writing creates it empty. The manager reports this path as the
    // installed program (see strInstalledExe).
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const quillon::RegistryStore registry(registryRoot());
    const QString subKey = QStringLiteral("Client") + id;
    // InstallLocation keeps its trailing slash, for example <tmp>/opt/11/, and the tests expect
    // strInstallDir to match it exactly.
    ASSERT_TRUE(registry.setUninstallString(subKey, QStringLiteral("InstallLocation"),
                                            program.left(program.lastIndexOf(QLatin1Char('/')) + 1)));
    ASSERT_TRUE(registry.setUninstallString(subKey, QStringLiteral("DisplayVersion"), version));
  }

  void uninstall(const QString& id, const QString& folder = QStringLiteral("opt")) {
    ASSERT_TRUE(QFile::remove(programFile(id, folder)));
    // The registry store keeps each uninstall subkey as an .ini file under this folder. Deleting
    // it makes the client look uninstalled.
    ASSERT_TRUE(QFile::remove(registryRoot() +
                              QStringLiteral("/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/Client") +
                              id + QStringLiteral(".ini")));
  }

  // dir is declared before manager, so it is built first and registryRoot() already has a path
  // when manager is constructed.
  QTemporaryDir dir;
  CSoftwareMgr manager{registryRoot(), QString()};
};

// Installed 1.0.0 against a newest of 2.0.0 gives NEED_UPDATE. The second list arrives after an
// uninstall and replaces the server fields. It keeps the reminder flags and clears everything
// taken from the install.
TEST_F(SoftwareTableTest, ANewListKeepsTheReminderFlagsAndReplacesTheRest) {
  install(QStringLiteral("11"), QStringLiteral("1.0.0"));
  SoftwareInfo received = row(QStringLiteral("11"));
  // What the caller passes beyond the server fields is not taken over.
  received.bMissingReminded = true;
  received.strInstalledExe = QStringLiteral("/bogus");
  received.nState = 99;
  manager.AddOrUpdateSoftware(received);

  // The test keeps this pointer and expects the same address after the second list, so the record
  // must be updated in place.
  SoftwareInfo* record = manager.FindSoftware(QStringLiteral("11"));
  ASSERT_NE(record, nullptr);
  {
    // Record fields are read and written only under the table's lock, the same lock the manager
    // uses while it changes records.
    Lock lock(manager.GetTableLock());
    EXPECT_FALSE(record->bMissingReminded);
    EXPECT_EQ(record->nState, SOFT_STATE_NEED_UPDATE);
    EXPECT_EQ(record->strInstalledVersion, "1.0.0");
    EXPECT_EQ(record->strInstalledExe, programFile(QStringLiteral("11"), QStringLiteral("opt")));
    EXPECT_EQ(record->strInstallDir, dir.path() + QStringLiteral("/opt/11/"));
    record->bMissingReminded = true;
    record->bUpdateReminded = true;
  }

  // Both the entry and the program file are gone before the second list arrives, so that list
  // finds nothing installed.
  uninstall(QStringLiteral("11"));
  received = row(QStringLiteral("11"), QStringLiteral("3.0.0"));
  received.strSoftName = QStringLiteral("renamed");
  received.strDownNumber = QStringLiteral("8");
  manager.AddOrUpdateSoftware(received);

  Lock lock(manager.GetTableLock());
  EXPECT_EQ(manager.FindSoftware(QStringLiteral("11")), record) << "overwritten in place";
  EXPECT_EQ(manager.GetSoftwareTable().size(), 1u);
  EXPECT_TRUE(record->bMissingReminded);
  EXPECT_TRUE(record->bUpdateReminded);
  EXPECT_EQ(record->strSoftName, "renamed");
  EXPECT_EQ(record->strDownNumber, "8");
  EXPECT_EQ(record->strSoftVersion, "3.0.0");
  EXPECT_EQ(record->nState, SOFT_STATE_NOT_INSTALLED);
  EXPECT_EQ(record->strInstalledVersion, "");
  EXPECT_EQ(record->strInstalledExe, "");
  EXPECT_EQ(record->strInstallDir, "");
}

// RefreshRecord after an uninstall clears the state and the version but keeps the last program
// path and folder. AddOrUpdateSoftware clears those two fields instead.
TEST_F(SoftwareTableTest, RefreshAfterAnUninstallKeepsTheLastPaths) {
  install(QStringLiteral("12"), QStringLiteral("2.0.0"));
  install(QStringLiteral("13"), QStringLiteral("1.0.0"));
  manager.AddOrUpdateSoftware(row(QStringLiteral("12")));
  manager.AddOrUpdateSoftware(row(QStringLiteral("13")));
  SoftwareInfo* twelve = manager.FindSoftware(QStringLiteral("12"));
  SoftwareInfo* thirteen = manager.FindSoftware(QStringLiteral("13"));
  ASSERT_TRUE(twelve && thirteen);

  uninstall(QStringLiteral("12"));
  manager.RefreshRecord(twelve);
  {
    Lock lock(manager.GetTableLock());
    EXPECT_EQ(twelve->nState, SOFT_STATE_NOT_INSTALLED);
    EXPECT_EQ(twelve->strInstalledVersion, "");
    EXPECT_EQ(twelve->strInstalledExe, programFile(QStringLiteral("12"), QStringLiteral("opt")));
    EXPECT_EQ(twelve->strInstallDir, dir.path() + QStringLiteral("/opt/12/"));
  }

  // Reinstalled elsewhere, and the other one updated: one pass refreshes both.
  install(QStringLiteral("12"), QStringLiteral("2.0.0"), QStringLiteral("elsewhere"));
  install(QStringLiteral("13"), QStringLiteral("2.0.0"));
  // One pass covers every record. For 12, installed 2.0.0 equals the newest 2.0.0, and 13 has
  // moved from 1.0.0 to 2.0.0, so both become LATEST.
  manager.RefreshInstallState();
  Lock lock(manager.GetTableLock());
  EXPECT_EQ(twelve->nState, SOFT_STATE_LATEST);
  EXPECT_EQ(twelve->strInstallDir, dir.path() + QStringLiteral("/elsewhere/12/"));
  EXPECT_EQ(thirteen->nState, SOFT_STATE_LATEST);
  EXPECT_EQ(thirteen->strInstalledVersion, "2.0.0");
}

// None of these ids is installed. Only the key order and the lookups are checked here.
TEST_F(SoftwareTableTest, TheWalkRunsInTextOrder) {
  for (const char* id : {"999", "1001", "20", "1000"}) manager.AddOrUpdateSoftware(row(QLatin1String(id)));
  Lock lock(manager.GetTableLock());
  QStringList walked;
  for (const auto& entry : manager.GetSoftwareTable()) {
    walked << entry.first;
    // Lookups while the walk holds the lock: the lock is recursive.
    EXPECT_EQ(manager.FindSoftware(entry.first), entry.second.get());
  }
  // The keys sort as text, not as numbers, so "1000" < "1001" < "20" < "999".
  EXPECT_EQ(walked, (QStringList{"1000", "1001", "20", "999"}));
  EXPECT_EQ(manager.FindSoftware(QStringLiteral("21")), nullptr);
  EXPECT_EQ(manager.FindSoftware(QString()), nullptr);
}

// Until a store is set, every key reads as empty.
TEST_F(SoftwareTableTest, SoftwareIdsComeFromTheSoftwareInfoStore) {
  EXPECT_EQ(manager.GetSoftwareInfoValue(QStringLiteral("SOFTWAREID_KA")), "") << "no store yet";
  N4Config* store = NewConfig();
  ASSERT_NE(store, nullptr);
  // The store gets its own reference here, and the Release below drops it, so the later reads
  // depend only on the manager's reference.
  store->AddRef();
  ASSERT_EQ(store->SetString("softwareinfo", "SOFTWAREID_KA", "11"), 0);
  ASSERT_EQ(store->SetString("softwareinfo", "SOFTWAREID_QUIL", "1000"), 0);
  manager.SetSoftwareInfoConfig(store);
  store->Release();  // the manager keeps its own reference

  EXPECT_EQ(manager.GetSoftwareInfoValue(QStringLiteral("SOFTWAREID_KA")), "11");
  EXPECT_EQ(manager.GetSoftwareInfoValue(QStringLiteral("SOFTWAREID_QUIL")), "1000");
  // A key the store lacks also reads as empty.
  EXPECT_EQ(manager.GetSoftwareInfoValue(QStringLiteral("SOFTWAREID_KF")), "");
}

// One thread fills the table from software lists and refreshes it, another sets the
// reminder flags, others look records up and walk copies. Every list writes a
// record's name and download count together, so a reader that ever sees them
// disagree has seen half an update.
TEST_F(SoftwareTableTest, FillsWhileOthersReadAndWalk) {
  constexpr int kIds = 6;
  constexpr int kLists = 60;
  // Ids 100 to 105 are installed at 1.0.0. Each row carries the newest version 2.0.0, so
  // NEED_UPDATE is the only state a consistent record can have.
  for (int id = 0; id < kIds; ++id) install(QString::number(100 + id), QStringLiteral("1.0.0"));
  // List n gives every id the name "name n" and the download number n, so the two fields always
  // match in one list.
  auto listRow = [](int id, int list) {
    SoftwareInfo info = row(QString::number(100 + id));
    info.strSoftName = QStringLiteral("name %1").arg(list);
    info.strDownNumber = QString::number(list);
    return info;
  };
  auto consistent = [](const SoftwareInfo& info) {
    return info.strSoftName == QStringLiteral("name ") + info.strDownNumber && info.nState == SOFT_STATE_NEED_UPDATE &&
           info.strInstallDir.endsWith(info.strSoftId + QLatin1Char('/'));
  };

  // The threads run their rounds in step with the filler's lists: the others take the
  // table's lock while it fills, and as often on any machine. A list takes the filler
  // longer than a pass over the table takes the others, so they make several a list.
  enum { kFiller, kReminder, kReader, kWalker, kThreads };
  constexpr int kPassesPerList = 10;
  testwait::InStep steps(kThreads);
  auto rounds = [&](int who, const std::function<void(int)>& round) {
    return [&, who, round] {
      // A thread stops early if Begin returns false. Leave is called after the loop however it
      // ends. The filler makes one pass per list and the others make ten.
      for (int list = 0; list < kLists && steps.Begin(who); ++list) {
        for (int pass = 0; pass < (who == kFiller ? 1 : kPassesPerList); ++pass) round(list);
      }
      steps.Leave(who);
    };
  };
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  threads.emplace_back(rounds(kFiller, [&](int list) {
    for (int id = 0; id < kIds; ++id) manager.AddOrUpdateSoftware(listRow(id, list));
    // Lists 0, 10, …, 50 also refresh the install state, which is six refreshes among 60 lists.
    if (list % 10 == 0) manager.RefreshInstallState();
  }));
  threads.emplace_back(rounds(kReminder, [&](int) {
    for (int id = 0; id < kIds; ++id) {
      // The lookup runs outside the lock. Only the write to the flag takes it.
      if (SoftwareInfo* record = manager.FindSoftware(QString::number(100 + id))) {
        Lock lock(manager.GetTableLock());
        record->bUpdateReminded = true;
      }
    }
  }));
  threads.emplace_back(rounds(kReader, [&](int) {
    for (int id = 0; id < kIds; ++id) {
      Lock lock(manager.GetTableLock());
      // The lock is held across both the lookup and the check, so the record cannot change in
      // between.
      if (const SoftwareInfo* record = manager.FindSoftware(QString::number(100 + id))) {
        if (!consistent(*record)) ++torn;
      }
    }
  }));
  threads.emplace_back(rounds(kWalker, [&](int) {
    // The walker copies the table under the lock and checks the copies after releasing it. It also
    // requires each id to be strictly greater than the one before.
    std::vector<SoftwareInfo> copy;
    {
      Lock lock(manager.GetTableLock());
      for (const auto& entry : manager.GetSoftwareTable()) copy.push_back(*entry.second);
    }
    for (size_t i = 0; i < copy.size(); ++i) {
      if (!consistent(copy[i]) || (i > 0 && !(copy[i - 1].strSoftId < copy[i].strSoftId))) ++torn;
    }
  }));
  for (std::thread& thread : threads) thread.join();

  // steps.timedOut reports whether a thread fell out of step.
  EXPECT_FALSE(steps.timedOut());
  EXPECT_EQ(torn.load(), 0);
  Lock lock(manager.GetTableLock());
  // The table ends with six records, and each carries the download number 59 from the last list.
  ASSERT_EQ(manager.GetSoftwareTable().size(), static_cast<size_t>(kIds));
  for (const auto& entry : manager.GetSoftwareTable()) {
    EXPECT_EQ(entry.second->strDownNumber, QString::number(kLists - 1));
  }
}

}  // namespace
