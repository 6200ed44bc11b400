// CGrabkitMgr: the program's one client of the grabkit download library. It
// downloads the full or update pack of a client program, or of the program itself,
// as a download process per software id: phase 1 races the pack's servers and
// fetches its file list "Updater.xml", a list thread reads and filters that list,
// phase 2 races the servers again and fetches the listed files. It also keeps the
// base web address of the firm's pages.
//
// Start-up hands it what it reads (SetEnvironment, then the first GetInstance on the
// GUI thread); software/ knows neither the configuration manager, the server link
// nor any window: the update box is reached through the update prompt.
//
// Threads: the GUI thread builds it and runs every slot, AddGrabkitProcess and
// RemoveProcess; grabkit's reactor thread reports races and downloads; list threads
// read the file lists. processLock guards the process map, every field of every
// record (each keeps its own progress throttle), the failure counter and the base
// web address; it is held for short steps only, never across a call into grabkit,
// a signal emission or the destruction of a record. grabkit objects are released
// on the GUI thread only, when a record is destroyed.
#pragma once

#include "software/DownloadProcess.h"
#include "software/DownloadProgress.h"
#include "software/GrabkitEntries.h"
#include "software/RaceSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CSoftwareMgr;
class N4Config;
namespace quillon {
class DecompressorLibrary;
class Launcher;
}

class CGrabkitMgr : public QObject {
  Q_OBJECT

 public:
  // The program's own update is ready: ask the user, and on consent start `updater`
  // with `arguments` and then end the program through `mainWindow` (null: the
  // program keeps running). GUI thread.
  using UpdatePrompt = std::function<void(const QString& updater, const QStringList& arguments, QObject* mainWindow)>;

  struct Environment {
    N4Config* connectInfo = nullptr;    // "connectinfo.ini": the proxy of every race; a reference is kept
    N4Config* pageUrlInfo = nullptr;    // "pageurlinfo.ini.rar": "website_default"; a reference is kept
    ProxyPasswordReader proxyPassword;  // the plain proxy password of connectInfo
    std::function<void(const QString& softId)> sendDownloadCount;  // request 51030, when linked
    CSoftwareMgr* software = nullptr;   // the software table; null: CSoftwareMgr::GetInstance()
    GrabkitEntries grabkit = GrabkitEntries::Library();
    QString programFolder;              // ending in '/'; "" the running program's folder
    QString crcLibraryPath;             // the decompression helper; "" the one beside the program
    int giveUpPauseMs = 1000;           // the pause, on the GUI thread, before a download is given up
    std::function<std::uint32_t()> tickCount;  // the progress throttles' clock in ms; null: the system's
    std::shared_ptr<quillon::Launcher> launcher;  // starts installers and the updater; null: nothing starts
    UpdatePrompt promptOwnUpdate;       // the update box; null: the own update is not offered
  };

  // Failures 1 to 4 restart a download from phase 1; the fifth gives it up.
  static constexpr int kMaxRestarts = 4;

  // What the first GetInstance builds the manager with; called before it, once.
  static void SetEnvironment(Environment environment);

  // The one manager, built on the first call (GUI thread, from start-up) and never
  // destroyed; a view, when given, is handed to SetView.
  static CGrabkitMgr* GetInstance(QObject* view = nullptr);

  // A manager of its own, for tests. Starts grabkit, binds CRC32_From_File, makes
  // the download root and reads "website_default".
  explicit CGrabkitMgr(Environment environment);
  // Waits for list threads still running, then destroys every record.
  ~CGrabkitMgr() override;

  // Ends grabkit's reactor thread, after the report under way, if any: no race or
  // download reports after this returns. At the program's end, before its objects
  // and the log go, which a late report (a race's time-out, a download's progress)
  // would otherwise reach. The library frees its races with it, and the manager lets
  // go of them here; it is not used afterwards. GUI thread.
  void StopLibrary();

  // The window that shows progress: UpdateProgress reaches its slot
  // UpdateProgress(QString,QString,QString) (automatic connection), RetryProcess its
  // RetryProcess(QString) (queued). Each window is connected once however often it
  // is handed over; a deleted window drops its connections. GUI thread.
  void SetView(QObject* view);
  QObject* View() const { return pView.data(); }

  // The main window, which the program's own update closes. GUI thread.
  void SetMainWindow(QObject* mainWindow);
  QObject* MainWindow() const { return pMainWindow.data(); }

  // Starts the connect race of `phase` (1 file list, else files) over the servers of
  // the full pack (install state 1 or 3) or the update pack (state 2), through the
  // proxy of "connectinfo.ini". No record for the id or another state: nothing.
  // A list that gives no server, a race grabkit does not start, or one that ends
  // without a winner, is a failed download (RetryOrGiveUp).
  // Phase 1 starts a new process: one still running for the id is cancelled first,
  // and the pack is fixed for the whole download. Phase 2 races the pack that phase
  // 1 fixed, and only for a process that is still there.
  // `generation` (0: any) names the process the start continues, as queued
  // hand-backs carry it: phase 2 only for that process while it is the id's, phase 1
  // (a restart after a failure) only when the id was neither cancelled nor started
  // anew since that process was removed.
  void AddGrabkitProcess(const QString& strObjId, int phase, unsigned generation = 0);

  bool HasProcess(const QString& strObjId) const;

  // Runs `access(DownloadProcess&)` on the id's record under processLock, making an
  // empty record when there is none, and returns what it returns. `access` must not
  // call into grabkit, emit, or reach the manager again.
  template <class Access>
  auto WithProcess(const QString& strObjId, Access access) {
    std::lock_guard<std::mutex> lock(processLock);
    return access(GetProcessLocked(strObjId));
  }

  // Takes the id's record out of the map and destroys it, or, while a list thread
  // still works on it, destroys it when that thread is done. GUI thread.
  // With a `generation`, only that process's record goes: the end or the restart of
  // a process, which a queued restart of the same process may follow. Without, the
  // id's process is cancelled: a restart queued for it is dropped.
  void RemoveProcess(const QString& strObjId, unsigned generation = 0);

  // The path of the first address of a "||" list; "" when it gives none.
  static QString GetServerPath(const QString& list);
  // The download root followed by that path as a folder below it (LocalFolder); ""
  // when the list gives no address or the path climbs out.
  QString GetLocalFullPath(const QString& list) const;
  // The program folder's "download/", as the file system's bytes (UTF-8), handed to
  // every download; fixed after construction.
  const char* GetDownloadRoot() const { return pDownloadRoot.constData(); }
  // 8-bit text handed to grabkit: the file system's UTF-8.
  static QByteArray ToNewAnsiString(const QString& text) { return text.toUtf8(); }

  // The failure counter shared by every download: n = 0 resets it, else adds n.
  void AddRetryCount(int n);
  int GetRetryCount() const;
  // One failed download: the counter goes up; failures 1 to kMaxRestarts remove the
  // process and start it again from phase 1; the next one resets the counter at
  // once and, giveUpPauseMs later on the GUI thread, tells the view (RetryProcess)
  // and stops and removes the process, unless it was started anew meanwhile. A
  // failure of an earlier process (`generation`) than the id's current one is
  // dropped; 0 is checked against nothing. Any thread.
  void RetryOrGiveUp(const QString& strObjId, const QString& fileName, unsigned generation = 0);

  // Races the firm's web sites of "pageurlinfo.ini.rar" ("website_count",
  // "website_1" ...: host ":" port) through the proxy of "connectinfo.ini"; the first
  // to connect becomes the base web address. GUI thread, once, at start-up.
  void StartWebsiteSpeedTest();
  // The base web address of every page: "website_default" until the web-site race
  // reports a winner.
  QString SiteBaseUrl() const;
  void SetSiteBaseUrl(const QString& url);

  // Reads and filters the file list of a phase-1 download that has ended, on a new
  // thread that the caller does not wait for (UpdaterXmlThreadProc).
  void StartUpdaterXmlThread(int softId, unsigned generation = 0);
  // The list thread's work (any thread): parse "Updater.xml" from the pack's local
  // folder into the record's entries, mark unchanged files of an update pack, then
  // stop phase 1 and race phase 2. A list that cannot be read or names an unsafe or
  // impossible file is a failed download instead (RetryOrGiveUp). Nothing follows
  // for a process cancelled meanwhile (`generation` no longer the id's).
  void ProcessUpdaterXml(const QString& strObjId, unsigned generation = 0);

  // The install step, when phase 2 has ended (grabkit's reactor thread, or the GUI
  // thread when nothing had to be fetched): the download count goes up; a full pack
  // (install state 1 or 3, not "1000") starts its installer, an update pack goes to
  // the updater (signals_UpdateSoftware). `fileName` is the name of the last file of
  // phase 2 ("" when it fetched none); the installer is that name without its last
  // four characters, and it starts only when it is one of `checkedFiles`
  // (CheckedPackFiles) and lies in the pack's folder. Nothing for an unknown id.
  // This form takes the pack of the id's record now (PackOf).
  void RunInstaller(const QString& strObjId, const QString& fileName, const QStringList& checkedFiles);
  // The files in the pack's own folder (list entries with an empty "Path") that the
  // id's phase 2 was handed; once it has ended, grabkit has checked each against its
  // CRC. Taken before the record is removed; none when there is no record.
  QStringList CheckedPackFiles(const QString& strObjId) const;

  // grabkit's race-result callback; `user` is a DownloadUserData of this manager.
  static void speed_test_result(int socket_handle, std::string ip, int port, int error_code, const char* error_text,
                                void* user);
  // grabkit's download callbacks (reactor thread; progress also on the GUI thread
  // inside start_file_download_process when every file is present).
  static void download_process_progress(const char* name, const char* local_dir, int file_index, int file_count,
                                        int file_received, int file_size, int total_received, int total_size,
                                        void* user);
  static void download_process_error(const char* name, int error_code, const char* error_text, void* user);

  // The id's current process generation; 0 before its first phase 1.
  unsigned Generation(const QString& strObjId) const;

 signals:
  void UpdateProgress(QString strObjId, QString strPercent, QString strSpeed);
  void RetryProcess(QString strObjId);
  // The hand-backs to the GUI thread carry the generation of the process they
  // belong to (0: the id's process, whichever it is); the slots drop those of a
  // process that is no longer the id's.
  void signals_start_file_download_process(QString strObjId, QString strType, unsigned generation = 0);
  void signals_GrabkitProcess(QString strObjId, QString strType, unsigned generation = 0);
  void signals_DelGrabkitProcess(QString strObjId, unsigned generation = 0);
  void signals_UpdateSoftware(QString strObjId, QString strSrcPath, QString strDesPath, QString strExePath,
                              QString strRegName);
  void signals_CancelProcess(QString strObjId, QString sType, unsigned generation = 0);
  void signals_AddDownloadCount(QString strObjId);

 public slots:
  // Both stop the process's races and downloads and drop it.
  void PauseProcess(QString strObjId);
  void ResumeProcess(QString strObjId);
  void CancelProcess(QString strObjId);
  // Stops the download of phase "Updater" or, for any other text, "Normal"; the
  // record stays.
  void slots_CancelProcess(QString strObjId, QString sType, unsigned generation = 0);
  // The start of a phase's download after its race: "1" the file list, "2" the
  // files the list thread left to fetch.
  void slots_start_file_download_process(QString strObjId, QString strType, unsigned generation = 0);
  void slots_GrabkitProcess(QString strObjId, QString strType, unsigned generation = 0);
  // The install step of an update pack: starts "Updater.exe" beside the program with
  // the four values ('*' for each space) in the updater's positions, or, for the
  // program's own update, hands that command to the update prompt. A value that is
  // empty or holds '*' or a control character starts nothing.
  void slots_UpdateSoftware(QString strObjId, QString strSrcPath, QString strDesPath, QString strExePath,
                            QString strRegName);
  void slots_DelGrabkitProcess(QString strObjId, unsigned generation = 0);
  void slots_AddDownloadCount(QString strObjId);

 signals:
  void signals_ReapRecords();
 private slots:
  // Destroys removed records that no list thread uses any more.
  void slots_ReapRecords();

 private:
  // The pack of a software record, read under the table lock.
  PackChoice ChoosePack(const QString& strObjId) const;
  // The pack fixed in the id's record, or, for a record that no phase 1 started,
  // the software record's.
  PackChoice PackOf(const QString& strObjId) const;
  // The files of the record's pack folder that its phase 2 was handed.
  static QStringList CheckedFilesOf(const DownloadProcess& record);
  // The install step with the pack `fixed` (its software record's when not usable).
  void RunInstaller(const QString& strObjId, const QString& fileName, const QStringList& checkedFiles,
                    const PackChoice& fixed);
  CSoftwareMgr* Software() const;

  DownloadProcess& GetProcessLocked(const QString& strObjId);
  DownloadUserData* NewUserData(const QString& strObjId, int phase, unsigned generation);
  // Under processLock: the id's record when it belongs to `generation` (0: any).
  DownloadProcess* CurrentLocked(const QString& strObjId, unsigned generation);
  bool IsCurrent(const QString& strObjId, unsigned generation);

  // The log line of a download failed for a pack address it cannot use.
  static void LogUnusableAddress(const QString& strObjId, const QString& address);
  // The phases' steps (grabkitMgrPhases.cpp).
  void StartUpdaterDownload(const QString& strObjId, unsigned generation);
  void StartNormalDownload(const QString& strObjId, unsigned generation);
  // start_file_download_process with the winner; false when grabkit refused it.
  bool StartDownload(const QString& strObjId, int phase, std::unique_ptr<SpeedTestWinner> winner, file_info** files,
                     int count, unsigned generation);
  // The throttles' clock: the injected one, or the system's.
  std::uint32_t TickNow() const;
  void OnProgress(const DownloadUserData& pair, const char* name, std::uint32_t received, std::uint32_t total);
  // A phase's race ended without a winner (grabkit's time-out): a failed download.
  void OnRaceFailed(const DownloadUserData& pair);
  // `downloaded`: files were fetched, and their download is stopped first. The pack
  // and the checked files are those of `generation`'s record, taken before anything
  // else: a cancel and a new start meanwhile do not change what is installed.
  void EndNormalPhase(const QString& strObjId, const QString& fileName, bool downloaded, unsigned generation);
  void GiveUp(const QString& strObjId, unsigned generation);
  void KeepRaceSettings(std::shared_ptr<const ServerConfigSet> settings);

  // The list thread's steps (UpdaterXmlThreadProc).
  // The record of `generation` (0: the id's, made when there is none); null when
  // that process is gone.
  DownloadProcess* AcquireListRecord(const QString& strObjId, unsigned generation, FileEntries* cleared);
  void ReleaseListRecord(DownloadProcess* record);
  bool UnpackXml(const QString& strObjId, const PackChoice& pack, const QString& listFile, FileEntries* entries) const;
  void DownloadFileFilter(const PackChoice& pack, FileEntries& entries) const;

  void StopAndRemove(const QString& strObjId);
  void RunFullPackInstaller(const QString& packDownPath, const QString& fileName, const QStringList& checkedFiles);
  bool StartProgram(const QString& program, const QStringList& arguments);
  void LoadCrcFunction(const QString& libraryPath);
  void InitDownloadRoot(const QString& programFolder);
  void ConnectOwnSignals();

  const Environment environment_;
  N4Ref<N4Config> connectInfo_;
  N4Ref<N4Config> pageUrlInfo_;

  // Under processLock.
  std::map<QString, std::unique_ptr<DownloadProcess>> mapProcesses;
  std::vector<std::unique_ptr<DownloadProcess>> removedInUse_;  // unlinked, a list thread still on them
  std::deque<DownloadUserData> userData_;                       // stable addresses, kept for life
  std::vector<std::shared_ptr<const ServerConfigSet>> raceSettings_;  // read by races, kept for life
  QString strSiteBaseUrl;
  std::unique_ptr<speed_test, SpeedTestRelease> websiteRace_;  // GUI thread; lives as long as the manager
  int nRetryCount = 0;
  std::map<QString, unsigned> generations_;  // the current process of each id
  unsigned lastGeneration_ = 0;
  int runningListThreads_ = 0;
  std::condition_variable listThreadsDone_;
  mutable std::mutex processLock;

  QString programFolder_;  // ending in '/'; "Updater.exe" lies there
  QByteArray pDownloadRoot;
  QPointer<QObject> pView;
  QPointer<QObject> pMainWindow;
  std::unique_ptr<const quillon::DecompressorLibrary> pfnCrc32FromFile;  // CRC32_From_File, bound or not
};
