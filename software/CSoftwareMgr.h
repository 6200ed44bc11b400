// The table of the firm's client programs and the detection of their install state
// from outside traces: the uninstall registry and, where the registry carries no
// version, the packed version file "VerForQuillon.rar" in the install folder.
//
// Locking: one recursive table lock (GetTableLock) guards the table and every field
// of every record. The operations below that touch the table take it themselves; a
// caller that walks or copies the table, or reads or writes fields of a record from
// FindSoftware, holds it for that access (FindSoftware may be called while holding
// it). Records are never removed, so a record pointer stays usable after the lock is
// released, but its fields are read again under the lock. Registry reads, file
// probes and unpacking run without the lock. Hold it briefly: never across a signal
// emission, a page script or a call into another library.
//
// The registry and file look-ups (GetInstallLocation to GetSoftwareState) keep no
// state and may run on any thread at once. Nothing reports an error: every failure
// reads as "" or SOFT_STATE_NOT_INSTALLED.
#pragma once

#include "platform/DecompressorLibrary.h"
#include "platform/RegistryStore.h"
#include "software/SoftwareInfo.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class N4Config;

class CSoftwareMgr : public QObject {
  Q_OBJECT

 public:
  // The one manager, created on the first call (from any thread) and never destroyed:
  // the registry under RegistryStore::defaultRoot(), the decompression helper from the
  // program folder. The program hands it the "softwareinfo.ini.rar" store at start-up
  // (SetSoftwareInfoConfig).
  static CSoftwareMgr* GetInstance();

  // A manager of its own, for tests: the registry under `registryRoot`, the helper
  // bound from `decompressorPath` (LoadDecompressor).
  CSoftwareMgr(const QString& registryRoot, const QString& decompressorPath);
  ~CSoftwareMgr() override;

  // The store of "softwareinfo.ini.rar" that GetSoftwareInfoValue reads; the manager
  // keeps a reference. Set once, before other threads ask for values.
  void SetSoftwareInfoConfig(N4Config* store);

  std::recursive_mutex& GetTableLock() { return tableLock_; }

  // For whole-table walks and copies; hold the table lock meanwhile.
  const SoftwareTable& GetSoftwareTable() const { return table_; }

  // The record of `softId`, null when absent. Fields under the table lock.
  SoftwareInfo* FindSoftware(const QString& softId);

  // One row of the software list: a new id gets a new record; a known id's record
  // takes the received server fields and freshly derived fields (the program paths
  // become "" when it is no longer found) and keeps its two reminder flags.
  void AddOrUpdateSoftware(const SoftwareInfo& received);

  // Derives the installed version and state of one record of the table afresh; the
  // program paths change only when the program file is found.
  void RefreshRecord(SoftwareInfo* record);

  // RefreshRecord for every record, in table order.
  void RefreshInstallState();

  // 1 when GetInstalledFile finds nothing, else CompareVersion of the installed
  // version against `newestVersion` (so 2 when the version is unknown).
  int GetSoftwareState(const QString& regeditPath, const QString& exeName, const QString& newestVersion) const;

  // "DisplayVersion" of the uninstall entry when present (also when empty); without
  // it, "section"/"version" of the install folder's "VerForQuillon.rar", unpacked
  // into the per-user runtime folder (none: not read). "" when none.
  QString GetInstalledVersion(const QString& regeditPath) const;

  // "InstallLocation" of the uninstall entry when present (also when empty), else the
  // folder of its "UninstallString" (InstallFolderFromUninstallString); "" when none.
  QString GetInstallLocation(const QString& regeditPath) const;

  // GetInstallLocation immediately followed by `exeName`, when that is a file
  // (a folder is no program); else "". An empty name, or one that climbs out of the
  // folder (".."), finds nothing.
  QString GetInstalledFile(const QString& regeditPath, const QString& exeName) const;

  // "softwareinfo"/`key` of "softwareinfo.ini.rar"; "" when missing.
  QString GetSoftwareInfoValue(const QString& key) const;

 private:
  struct Derived {
    QString installedVersion;
    int state = SOFT_STATE_NOT_INSTALLED;
    QString installedExe;  // "" when not found
  };
  void LoadDecompressor(const QString& libraryPath);
  Derived Derive(const QString& regeditPath, const QString& exeName, const QString& newestVersion) const;
  QString ReadVersionFile(const QString& packedPath) const;

  const quillon::RegistryStore registry_;
  std::unique_ptr<const quillon::DecompressorLibrary> decompressor_;  // set once, in the constructor
  std::atomic<N4Config*> softwareInfo_{nullptr};                      // one reference held

  std::recursive_mutex tableLock_;
  SoftwareTable table_;
};
