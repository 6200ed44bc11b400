// CGrabkitMgr: construction, the process records, the pack paths, the failure
// counter and the slots that stop or drop a process.
#include "software/grabkitMgr.h"

#include "n4sdk/n4config.h"
#include "platform/DecompressorLibrary.h"
#include "platform/Gbk.h"
#include "platform/Log.h"
#include "platform/ProgramPath.h"
#include "software/CSoftwareMgr.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::mutex g_environmentLock;  // guards g_environment
CGrabkitMgr::Environment g_environment;

std::once_flag g_instanceOnce;
std::atomic<CGrabkitMgr*> g_instance{nullptr};

}  // namespace

GrabkitEntries GrabkitEntries::Library() {
  return GrabkitEntries{&::startup, &::new_speed_test, &::new_file_download, &::cleanup};
}

void CGrabkitMgr::SetEnvironment(Environment environment) {
  std::lock_guard<std::mutex> lock(g_environmentLock);
  g_environment = std::move(environment);
}

CGrabkitMgr* CGrabkitMgr::GetInstance(QObject* view) {
  std::call_once(g_instanceOnce, [] {
    Environment environment;
    {
      // Taken, not copied: what it holds (the update box among it) goes with the
      // manager, which lives as long as the process, never with the static.
      std::lock_guard<std::mutex> lock(g_environmentLock);
      environment = std::move(g_environment);
    }
    g_instance.store(new CGrabkitMgr(std::move(environment)));
  });
  CGrabkitMgr* const instance = g_instance.load();
  if (view) instance->SetView(view);
  return instance;
}

CGrabkitMgr::CGrabkitMgr(Environment environment)
    : environment_(std::move(environment)),
      connectInfo_(HoldN4(environment_.connectInfo)),
      pageUrlInfo_(HoldN4(environment_.pageUrlInfo)) {
  // A failed start shows as races that never report.
  if (environment_.grabkit.startup) environment_.grabkit.startup();
  LoadCrcFunction(environment_.crcLibraryPath.isEmpty() ? quillon::DecompressorLibrary::programFolderLibraryPath()
                                                        : environment_.crcLibraryPath);
  programFolder_ = environment_.programFolder.isEmpty() ? quillon::programFolder() : environment_.programFolder;
  InitDownloadRoot(programFolder_);
  ConnectOwnSignals();
  if (pageUrlInfo_) strSiteBaseUrl = quillon::fromGbk(pageUrlInfo_->GetString("sitepageinfo", "website_default", ""));
}

void CGrabkitMgr::StopLibrary() {
  if (!environment_.grabkit.cleanup) return;
  environment_.grabkit.cleanup();
  // The library freed every race and reports nothing more: nothing may stop or
  // release them again.
  (void)websiteRace_.release();
  std::lock_guard<std::mutex> lock(processLock);
  for (auto& record : mapProcesses) record.second->ForgetRaces();
  for (auto& record : removedInUse_) record->ForgetRaces();
}

CGrabkitMgr::~CGrabkitMgr() {
  // A late web site must not reach a manager that is gone.
  if (websiteRace_) websiteRace_->stop_speed_test();
  std::map<QString, std::unique_ptr<DownloadProcess>> records;
  std::vector<std::unique_ptr<DownloadProcess>> removed;
  {
    std::unique_lock<std::mutex> lock(processLock);
    listThreadsDone_.wait(lock, [this] { return runningListThreads_ == 0; });
    records.swap(mapProcesses);
    removed.swap(removedInUse_);
  }
}

void CGrabkitMgr::LoadCrcFunction(const QString& libraryPath) {
  pfnCrc32FromFile = std::make_unique<const quillon::DecompressorLibrary>(
      libraryPath, quillon::DecompressorLibrary::Entry::Crc32FromFile);
}

void CGrabkitMgr::InitDownloadRoot(const QString& programFolder) {
  pDownloadRoot = ToNewAnsiString(programFolder + QStringLiteral("download/"));
}

void CGrabkitMgr::ConnectOwnSignals() {
  connect(this, &CGrabkitMgr::signals_CancelProcess, this, &CGrabkitMgr::slots_CancelProcess, Qt::QueuedConnection);
  connect(this, &CGrabkitMgr::signals_start_file_download_process, this,
          &CGrabkitMgr::slots_start_file_download_process, Qt::QueuedConnection);
  connect(this, &CGrabkitMgr::signals_GrabkitProcess, this, &CGrabkitMgr::slots_GrabkitProcess, Qt::QueuedConnection);
  connect(this, &CGrabkitMgr::signals_UpdateSoftware, this, &CGrabkitMgr::slots_UpdateSoftware, Qt::QueuedConnection);
  connect(this, &CGrabkitMgr::signals_DelGrabkitProcess, this, &CGrabkitMgr::slots_DelGrabkitProcess,
          Qt::QueuedConnection);
  connect(this, &CGrabkitMgr::signals_AddDownloadCount, this, &CGrabkitMgr::slots_AddDownloadCount,
          Qt::QueuedConnection);
  connect(this, &CGrabkitMgr::signals_ReapRecords, this, &CGrabkitMgr::slots_ReapRecords, Qt::QueuedConnection);
}

// The view is known only as a QObject with these slots: connected by signature.
// UniqueConnection keeps a window handed over again from being connected twice; a
// deleted window takes its connections with it, so a new one at its address is new.
void CGrabkitMgr::SetView(QObject* view) {
  pView = view;
  if (!view) return;
  connect(this, SIGNAL(UpdateProgress(QString, QString, QString)), view, SLOT(UpdateProgress(QString, QString, QString)),
          static_cast<Qt::ConnectionType>(Qt::AutoConnection | Qt::UniqueConnection));
  connect(this, SIGNAL(RetryProcess(QString)), view, SLOT(RetryProcess(QString)),
          static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
}

void CGrabkitMgr::SetMainWindow(QObject* mainWindow) { pMainWindow = mainWindow; }

CSoftwareMgr* CGrabkitMgr::Software() const {
  return environment_.software ? environment_.software : CSoftwareMgr::GetInstance();
}

PackChoice CGrabkitMgr::ChoosePack(const QString& strObjId) const {
  CSoftwareMgr* const software = Software();
  PackChoice pack;
  std::lock_guard<std::recursive_mutex> lock(software->GetTableLock());
  const SoftwareInfo* record = software->FindSoftware(strObjId);
  if (!record) return pack;
  pack.state = record->nState;
  if (record->nState == SOFT_STATE_NOT_INSTALLED || record->nState == SOFT_STATE_LATEST) {
    pack.downPath = record->strNewPackDownPath;
  } else if (record->nState == SOFT_STATE_NEED_UPDATE) {
    pack.downPath = record->strUpdatePackDownPath;
  } else {
    return pack;
  }
  pack.xmlSize = pack.state == SOFT_STATE_NEED_UPDATE ? record->strUpdatePackXmlSize : record->strNewPackXmlSize;
  pack.xmlCrc = pack.state == SOFT_STATE_NEED_UPDATE ? record->strUpdatePackXmlCrc : record->strNewPackXmlCrc;
  pack.installDir = record->strInstallDir;
  pack.usable = true;
  return pack;
}

PackChoice CGrabkitMgr::PackOf(const QString& strObjId) const {
  {
    std::lock_guard<std::mutex> lock(processLock);
    const auto it = mapProcesses.find(strObjId);
    if (it != mapProcesses.end() && it->second->pack.usable) return it->second->pack;
  }
  return ChoosePack(strObjId);
}

// ---- records -------------------------------------------------------------------

DownloadProcess& CGrabkitMgr::GetProcessLocked(const QString& strObjId) {
  std::unique_ptr<DownloadProcess>& record = mapProcesses[strObjId];
  if (!record) record = std::make_unique<DownloadProcess>();
  return *record;
}

bool CGrabkitMgr::HasProcess(const QString& strObjId) const {
  std::lock_guard<std::mutex> lock(processLock);
  return mapProcesses.count(strObjId) != 0;
}

void CGrabkitMgr::RemoveProcess(const QString& strObjId, unsigned generation) {
  std::unique_ptr<DownloadProcess> unlinked;
  {
    std::lock_guard<std::mutex> lock(processLock);
    // A cancel: a restart queued for the cancelled process finds the id moved on.
    // Whatever still runs for the removed process reports into nothing either way,
    // since its record is gone.
    if (generation == 0) generations_[strObjId] = ++lastGeneration_;
    const auto it = mapProcesses.find(strObjId);
    if (it == mapProcesses.end()) return;
    if (generation != 0 && it->second->generation != generation) return;  // the id started anew meanwhile
    unlinked = std::move(it->second);
    mapProcesses.erase(it);
    if (unlinked->nListUsers > 0) removedInUse_.push_back(std::move(unlinked));
  }
  // `unlinked`, when still set, is destroyed here, after the lock: its grabkit
  // objects are released on this (the GUI) thread.
}

void CGrabkitMgr::slots_ReapRecords() {
  std::vector<std::unique_ptr<DownloadProcess>> idle;
  {
    std::lock_guard<std::mutex> lock(processLock);
    const auto inUse = std::stable_partition(removedInUse_.begin(), removedInUse_.end(),
                                             [](const std::unique_ptr<DownloadProcess>& r) { return r->nListUsers > 0; });
    std::move(inUse, removedInUse_.end(), std::back_inserter(idle));
    removedInUse_.erase(inUse, removedInUse_.end());
  }
}

DownloadUserData* CGrabkitMgr::NewUserData(const QString& strObjId, int phase, unsigned generation) {
  std::lock_guard<std::mutex> lock(processLock);
  userData_.push_back(DownloadUserData{strObjId.toInt(), phase, this, generation});
  return &userData_.back();
}

DownloadProcess* CGrabkitMgr::CurrentLocked(const QString& strObjId, unsigned generation) {
  const auto it = mapProcesses.find(strObjId);
  if (it == mapProcesses.end()) return nullptr;
  if (generation != 0 && it->second->generation != generation) return nullptr;
  return it->second.get();
}

bool CGrabkitMgr::IsCurrent(const QString& strObjId, unsigned generation) {
  std::lock_guard<std::mutex> lock(processLock);
  return CurrentLocked(strObjId, generation) != nullptr;
}

unsigned CGrabkitMgr::Generation(const QString& strObjId) const {
  std::lock_guard<std::mutex> lock(processLock);
  const auto it = generations_.find(strObjId);
  return it == generations_.end() ? 0 : it->second;
}

void CGrabkitMgr::KeepRaceSettings(std::shared_ptr<const ServerConfigSet> settings) {
  std::lock_guard<std::mutex> lock(processLock);
  raceSettings_.push_back(std::move(settings));
}

// ---- pack paths ----------------------------------------------------------------

QString CGrabkitMgr::GetServerPath(const QString& list) {
  const std::optional<ServerEntry> first = FirstDownPath(list);
  return first ? first->path : QString();
}

QString CGrabkitMgr::GetLocalFullPath(const QString& list) const {
  const std::optional<ServerEntry> first = FirstDownPath(list);
  if (!first) return QString();
  const std::optional<QString> folder = LocalFolder(first->path);
  if (!folder) {
    QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::GetLocalFullPath 下载路径越出下载目录，不用:%1").arg(first->path));
    return QString();
  }
  const QString path = QString::fromUtf8(pDownloadRoot) + *folder;
  QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::GetLocalFullPath:%1").arg(path));
  return path;
}

// ---- failures ------------------------------------------------------------------

void CGrabkitMgr::AddRetryCount(int n) {
  std::lock_guard<std::mutex> lock(processLock);
  nRetryCount = n == 0 ? 0 : nRetryCount + n;
}

int CGrabkitMgr::GetRetryCount() const {
  std::lock_guard<std::mutex> lock(processLock);
  return nRetryCount;
}

void CGrabkitMgr::RetryOrGiveUp(const QString& strObjId, const QString& fileName, unsigned generation) {
  int failures = 0;
  {
    std::lock_guard<std::mutex> lock(processLock);
    if (generation != 0 && CurrentLocked(strObjId, generation) == nullptr) return;
    failures = ++nRetryCount;
    if (failures > kMaxRestarts) nRetryCount = 0;
  }
  if (failures <= kMaxRestarts) {
    emit signals_DelGrabkitProcess(strObjId, generation);
    emit signals_GrabkitProcess(strObjId, QStringLiteral("1"), generation);
    return;
  }
  QLOG_INFO(QStringLiteral("[软件下载]重试次数超过4次，不再重试current_download_file_name:") + fileName);
  // The pause runs on the GUI thread's timer: grabkit's thread, which serves every
  // other race and download, goes on at once.
  const int pauseMs = environment_.giveUpPauseMs;
  QMetaObject::invokeMethod(this, [this, strObjId, generation, pauseMs] {
    QTimer::singleShot(pauseMs, this, [this, strObjId, generation] { GiveUp(strObjId, generation); });
  }, Qt::QueuedConnection);
}

void CGrabkitMgr::GiveUp(const QString& strObjId, unsigned generation) {
  if (generation != 0 && !IsCurrent(strObjId, generation)) return;  // started anew meanwhile
  emit RetryProcess(strObjId);
  emit signals_CancelProcess(strObjId, QStringLiteral("Normal"), generation);
  emit signals_DelGrabkitProcess(strObjId, generation);
}

// ---- base web address ----------------------------------------------------------

QString CGrabkitMgr::SiteBaseUrl() const {
  std::lock_guard<std::mutex> lock(processLock);
  return strSiteBaseUrl;
}

void CGrabkitMgr::SetSiteBaseUrl(const QString& url) {
  std::lock_guard<std::mutex> lock(processLock);
  strSiteBaseUrl = url;
}

// ---- slots ---------------------------------------------------------------------

// Records are destroyed on this thread only, so objects read under the lock stay
// alive for the calls that follow. Races and downloads of both phases stop: a
// cancelled process must not come back through a late winner or a finished list.
void CGrabkitMgr::StopAndRemove(const QString& strObjId) {
  struct Running {
    speed_test* races[2];
    file_download* downloads[2];
  };
  Running running{};
  {
    std::lock_guard<std::mutex> lock(processLock);
    if (const DownloadProcess* r = CurrentLocked(strObjId, 0)) {
      running = Running{{r->updater.pSpeedTest.get(), r->normal.pSpeedTest.get()},
                        {r->updater.pDownloader.get(), r->normal.pDownloader.get()}};
    }
  }
  for (speed_test* race : running.races) {
    if (race) race->stop_speed_test();
  }
  for (file_download* download : running.downloads) {
    if (download) download->stop_file_download_process();
  }
  RemoveProcess(strObjId);
}

void CGrabkitMgr::PauseProcess(QString strObjId) { StopAndRemove(strObjId); }

void CGrabkitMgr::ResumeProcess(QString) {}

void CGrabkitMgr::CancelProcess(QString strObjId) { StopAndRemove(strObjId); }

void CGrabkitMgr::slots_CancelProcess(QString strObjId, QString sType, unsigned generation) {
  QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::slots_CancelProcess begin sType = %1").arg(sType));
  const bool updater = sType == QLatin1String("Updater");
  file_download* download = nullptr;
  {
    // A stop that comes after the process went makes no record of its own.
    std::lock_guard<std::mutex> lock(processLock);
    if (const DownloadProcess* r = CurrentLocked(strObjId, generation)) {
      download = (updater ? r->updater : r->normal).pDownloader.get();
    }
  }
  if (download) download->stop_file_download_process();
  QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::slots_CancelProcess end sType = %1").arg(sType));
}

void CGrabkitMgr::slots_start_file_download_process(QString strObjId, QString strType, unsigned generation) {
  QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::slots_start_file_download_process 下载文件"));
  const int phase = strType.toInt();
  if (phase == PHASE_UPDATER) StartUpdaterDownload(strObjId, generation);
  if (phase == PHASE_NORMAL) StartNormalDownload(strObjId, generation);
}

void CGrabkitMgr::slots_GrabkitProcess(QString strObjId, QString strType, unsigned generation) {
  AddGrabkitProcess(strObjId, strType.toInt(), generation);
}

void CGrabkitMgr::slots_DelGrabkitProcess(QString strObjId, unsigned generation) { RemoveProcess(strObjId, generation); }

void CGrabkitMgr::slots_AddDownloadCount(QString strObjId) {
  if (environment_.sendDownloadCount) environment_.sendDownloadCount(strObjId);
}
