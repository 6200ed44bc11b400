// One software's download as the download manager keeps it: the objects of its two
// phases (phase 1 the pack's file list, phase 2 the listed files), the parsed list
// and the file records handed to grabkit. Every field is read and written under the
// manager's processLock; grabkit objects are released only on the GUI thread.
#pragma once

#include "http_download_impl.h"
#include "n4sdk/n4config.h"
#include "n4sdk/n4ref.h"
#include "software/DownloadProgress.h"
#include "software/FileEntry.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class CGrabkitMgr;

enum DownloadPhase : int {
  PHASE_UPDATER = 1,  // the file list "Updater.xml"
  PHASE_NORMAL = 2,   // the files of the list
  PHASE_WEBSITE = 3,  // the web-site race (software id 0)
};

// Handed to grabkit as the user value of one race or one download and handed back
// in its callbacks; kept by the manager for its whole life, since a race may report
// after its process is gone.
struct DownloadUserData {
  int softId;  // the software id as a decimal number
  int phase;   // DownloadPhase
  CGrabkitMgr* owner;
  // The process it was made for: a result or a list of an earlier, cancelled
  // process of the same id is dropped. 0 is checked against nothing.
  unsigned generation = 0;
};

// The server that won a phase's race, with the connected socket it hands over. The
// socket is closed with the winner unless a download adopted it (Adopt).
struct SpeedTestWinner {
  SpeedTestWinner(QString ip, int port, int socket_handle);
  SpeedTestWinner(const SpeedTestWinner&) = delete;
  SpeedTestWinner& operator=(const SpeedTestWinner&) = delete;
  ~SpeedTestWinner();
  // The download owns the socket now.
  void Adopt() { socket_handle = -1; }

  QString ip;
  int port = 0;
  int socket_handle = -1;
};

// The pack a download fetches, fixed when its phase 1 starts: the install state may
// change under a running download (the status poll), its pack must not.
struct PackChoice {
  bool usable = false;  // a record with install state 1, 2 or 3
  int state = 0;
  QString downPath;     // the full pack's addresses (state 1, 3) or the update pack's (2)
  QString installDir;
  QString xmlSize;      // the packed file list's size and its CRC, as the software list gives them
  QString xmlCrc;
};

// The proxy of a race as "connectinfo.ini" gives it.
struct ProxyInfo {
  int port = 0;
  QByteArray ip, username, password;  // 8-bit, as stored
  int type = GRABKIT_PROXY_NONE;
};

// The settings one race reads on grabkit's thread: one configuration per server
// (section "server": "ip", "port") and the proxy's, or none. A race object lives to
// the end of the process, so the manager keeps these as long; the record shares them.
struct ServerConfigSet {
  std::vector<N4Ref<N4Config>> held;  // one reference each, in list order
  std::vector<N4Config*> configs;     // the same, as the array the race takes
  N4Ref<N4Config> proxy;              // null without a proxy
  int count() const { return static_cast<int>(configs.size()); }
};

// file_info records and their texts, alive until the record goes: grabkit keeps
// pointers to them for the whole download.
class FileInfoArray {
 public:
  void Add(const QByteArray& name, const QByteArray& localPath, const QByteArray& serverPath,
           const QByteArray& serverName, int size, unsigned int crc32);
  file_info** data() { return pointers_.data(); }
  int count() const { return static_cast<int>(pointers_.size()); }
  void Clear();

 private:
  struct Record {
    QByteArray name, localPath, serverPath, serverName;
    file_info info;
  };
  std::vector<std::unique_ptr<Record>> records_;
  std::vector<file_info*> pointers_;
};

struct FileInfoSet {
  FileInfoArray updaterFiles;  // phase 1: "Updater.xml" alone
  FileInfoArray normalFiles;   // phase 2: the entries not skipped
};

struct SpeedTestRelease {
  void operator()(speed_test* race) const { race->release(); }
};
struct FileDownloadRelease {
  void operator()(file_download* download) const { download->release(); }
};

// The objects of one phase; Clear releases them in declaration order.
struct PhaseObjects {
  std::shared_ptr<const ServerConfigSet> pServerConfigs;
  std::unique_ptr<speed_test, SpeedTestRelease> pSpeedTest;
  std::unique_ptr<file_download, FileDownloadRelease> pDownloader;
  std::unique_ptr<SpeedTestWinner> pWinner;
  std::unique_ptr<ProxyInfo> pProxyInfo;
  // The race reported its failure: the process restarts or is given up, and a
  // winner the race still reports afterwards is closed.
  bool bRaceFailed = false;

  void Clear();
};

struct DownloadProcess {
  DownloadProcess() = default;
  DownloadProcess(const DownloadProcess&) = delete;
  DownloadProcess& operator=(const DownloadProcess&) = delete;
  // Releases phase 1's objects, then phase 2's, then the file records, then the
  // entries. GUI thread.
  ~DownloadProcess();
  // Drops both phases' races without a call: the stopped library has freed them.
  void ForgetRaces();

  PhaseObjects updater;
  PhaseObjects normal;
  FileEntries vectUpdateInfos;  // the parsed "Updater.xml", in document order
  FileInfoSet fileInfos;
  PackChoice pack;          // set by the start of phase 1
  // Phase 2's report throttle, from the start of its download; none before.
  std::optional<quillon::ProgressThrottle> normalProgress;
  unsigned generation = 0;  // of the process that made the record; 0 none yet
  // List threads working on this record. A removed record is destroyed only once
  // this is 0; until then it is kept apart from the map.
  int nListUsers = 0;
};
