// The program's five configuration files in "conf/" beside the program, loaded once
// into five N4Config stores when the manager is first asked for.
//
//   "connectinfo.ini"       plain, written back by the proxy settings dialog
//   "siteinfo.ini.rar"      packed, read only (push servers)
//   "softwareinfo.ini.rar"  packed, read only (software ids)
//   "pageurlinfo.ini.rar"   packed, read only (web addresses, page keys)
//   "codesconfig.ini"       plain, written back from page script
//
// A packed file is unpacked by the decompression helper into the same path without
// ".rar", loaded, and the unpacked copy deleted: no unpacked copy stays on disk. A
// missing or bad file leaves its store empty (texts read "", numbers 0), and one log
// line names it and says why: missing, unreadable, not unpacked (with the helper's
// error code) or holding no INI section.
//
// Threads: the stores are read on the GUI thread, except "codesconfig.ini", which the
// push decoding reads on the middleware's thread; every read, write and save of that
// store happens under LockCodesConfig().
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <mutex>

#include "platform/DecompressorLibrary.h"

class N4Config;

class CConfigManager : public QObject {
  Q_OBJECT

 public:
  // The one manager, created on the first call (start-up, GUI thread) and never destroyed.
  static CConfigManager* GetInstance();

  // Loads the decompression helper from the program folder, then the five files.
  // Public so tests can load a program folder of their own.
  CConfigManager();
  ~CConfigManager() override;

  // The store of one of the five files, by its exact (case-sensitive) name; null for
  // any other. The caller gets no reference and must not release it.
  N4Config* GetConfig(const QString& fileName) const;

  // GetAppPath(0) + fileName: where a file is loaded from and saved to.
  static QString GetConfFilePath(const QString& fileName);

  // The "codesconfig.ini" store together with its lock, held while this lives.
  struct LockedConfig {
    std::unique_lock<std::mutex> lock;
    N4Config* config;
  };
  LockedConfig LockCodesConfig();

  // [proxy] "password" of the "connectinfo.ini" store, kept protected for this user.
  // Set: the empty password is stored as ""; any other is sealed and stored as
  // "dp1:" + Base64; false (nothing written) when it cannot be sealed.
  // Get: "" for an empty value; a "dp1:" value that does not open reads as "" and is
  // logged as unreadable; a value without the prefix is a password written before
  // protection and is taken as it stands. The clear text is never logged.
  static bool SetProxyPassword(N4Config* connectInfo, const QString& password);
  static QString GetProxyPassword(N4Config* connectInfo);

 private:
  void LoadDecompressor();
  void LoadConfigFiles();
  // Loads one file (unpacked first when it is a pack) into `store`: "" when it
  // loaded, else why nothing of it could be read.
  QString LoadFile(N4Config* store, const QString& path) const;

  std::unique_ptr<quillon::DecompressorLibrary> decompressor_;  // DecompressFile, bound or not
  std::array<N4Config*, 5> stores_{};  // one reference each, in load order
  std::mutex codesLock_;
};
