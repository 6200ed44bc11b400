// CGrabkitMgr: the two downloads of a process, from a race's winner to the end of
// the phase. Phase 1 fetches the pack's file list, whose end starts the list thread;
// phase 2 fetches the files the list thread left to fetch and ends in the install
// step. grabkit reports on its reactor thread; every report checks that it belongs
// to the id's current process.
#include "software/grabkitMgr.h"

#include "platform/Log.h"
#include "software/SoftwareInfo.h"

namespace {

const QLatin1String kListName("Updater.xml");
const QLatin1String kPackedListName("Updater.xml.rar");

QString LabelOf(int state) {
  return state == SOFT_STATE_NEED_UPDATE ? QStringLiteral("升级包") : QStringLiteral("完整安装包");
}

}  // namespace

void CGrabkitMgr::LogUnusableAddress(const QString& strObjId, const QString& address) {
  QLOG_INFO(QStringLiteral("[软件下载]软件%1的下载地址不可用，下载失败：%2").arg(strObjId, address));
}

void CGrabkitMgr::StartUpdaterDownload(const QString& strObjId, unsigned generation) {
  std::unique_ptr<SpeedTestWinner> winner;
  file_info** files = nullptr;
  PackChoice pack;
  std::optional<ServerEntry> address;
  std::optional<QString> folder;
  {
    std::lock_guard<std::mutex> lock(processLock);
    DownloadProcess* const record = CurrentLocked(strObjId, generation);
    if (!record || !record->pack.usable) return;
    pack = record->pack;
    generation = record->generation;
    winner = std::move(record->updater.pWinner);
    if (!winner || record->updater.pDownloader) return;  // a second winner: closed, after the lock
    // The list lands where the list thread reads it: the server directory as a
    // folder below the download root (grabkit refuses a rooted local path).
    address = FirstDownPath(pack.downPath);
    if (address) folder = LocalFolder(address->path);
    if (folder) {
      FileInfoArray& list = record->fileInfos.updaterFiles;
      list.Clear();
      list.Add(ToNewAnsiString(kListName), ToNewAnsiString(*folder), ToNewAnsiString(address->path),
               ToNewAnsiString(kPackedListName), pack.xmlSize.toInt(), pack.xmlCrc.toUInt());
      files = list.data();
    }
  }
  if (!folder) {
    // As a list entry that would leave the folder: a failed download, not a silent
    // stop that leaves the process waiting for ever. The winner closes here.
    const QString written = address ? QStringLiteral("%1:%2%3").arg(address->host, address->port, address->path)
                                    : QString();
    LogUnusableAddress(strObjId, written);
    winner.reset();
    RetryOrGiveUp(strObjId, QString(), generation);
    return;
  }
  StartDownload(strObjId, PHASE_UPDATER, std::move(winner), files, 1, generation);
}

void CGrabkitMgr::StartNormalDownload(const QString& strObjId, unsigned generation) {
  std::unique_ptr<SpeedTestWinner> winner;
  file_info** files = nullptr;
  int needed = 0;
  std::size_t listed = 0;
  {
    std::lock_guard<std::mutex> lock(processLock);
    DownloadProcess* const record = CurrentLocked(strObjId, generation);
    if (!record) return;
    generation = record->generation;
    winner = std::move(record->normal.pWinner);
    // A second winner while the phase downloads would free the file records that
    // download reads: it is closed instead, after the lock.
    if (!winner || record->normal.pDownloader) return;
    listed = record->vectUpdateInfos.size();
    FileInfoArray& list = record->fileInfos.normalFiles;
    list.Clear();
    for (const std::unique_ptr<FileEntry>& entry : record->vectUpdateInfos) {
      if (entry->bSkip) continue;
      list.Add(ToNewAnsiString(entry->strName), ToNewAnsiString(entry->strLocalPath),
               ToNewAnsiString(entry->strServerPath), ToNewAnsiString(entry->strServerName), entry->size, entry->crc32);
    }
    needed = list.count();
    files = list.data();
    // Set before the download starts: grabkit may report inside the start.
    record->normalProgress.emplace(TickNow());
  }
  // Written after the lock, in the order of the steps they name.
  QLOG_INFO(QStringLiteral("[软件下载]需要下载的文件数量：%1").arg(needed));
  QLOG_INFO(QStringLiteral("[软件下载]组装需要下载的文件列表 begin"));
  QLOG_INFO(QStringLiteral("[软件下载]vectUpdateInfos size:%1").arg(listed));
  QLOG_INFO(QStringLiteral("[软件下载]组装需要下载的文件列表 end"));
  if (needed == 0) {
    QLOG_INFO(QStringLiteral("[软件下载]无文件更新内容"));
    winner.reset();  // no download takes its connection
    EndNormalPhase(strObjId, QString(), false, generation);
    return;
  }
  StartDownload(strObjId, PHASE_NORMAL, std::move(winner), files, needed, generation);
}

bool CGrabkitMgr::StartDownload(const QString& strObjId, int phase, std::unique_ptr<SpeedTestWinner> winner,
                                file_info** files, int count, unsigned generation) {
  std::unique_ptr<file_download, FileDownloadRelease> download(environment_.grabkit.new_file_download());
  if (!download) return false;
  DownloadUserData* const user = NewUserData(strObjId, phase, generation);
  const QString what = phase == PHASE_UPDATER ? LabelOf(PackOf(strObjId).state) + QStringLiteral("配置")
                                              : QStringLiteral("normal文件");
  QLOG_INFO(QStringLiteral("[软件下载]调用%1下载接口fdownload->start_file_download_process begin").arg(what));
  QLOG_INFO(QStringLiteral("[软件下载]传给start_file_download_process的参数：ip=%1,port=%2,dwNeedUpdate=%3,pStrPath=%4")
                .arg(winner->ip)
                .arg(winner->port)
                .arg(count)
                .arg(QString::fromUtf8(pDownloadRoot)));
  const int started = download->start_file_download_process(
      winner->ip.toStdString(), winner->port, &winner->socket_handle, files, count, pDownloadRoot.constData(),
      &CGrabkitMgr::download_process_progress, &CGrabkitMgr::download_process_error, user);
  QLOG_INFO(QStringLiteral("[软件下载]调用%1下载接口fdownload->start_file_download_process end").arg(what));
  if (started != 0) {
    // Refused: the socket is still ours, and nothing would ever report again.
    QLOG_INFO(QStringLiteral("[软件下载]start_file_download_process失败，按下载出错处理"));
    winner.reset();
    download.reset();
    RetryOrGiveUp(strObjId, QString(), generation);
    return false;
  }
  winner->Adopt();
  // Stored even when the download already ended inside the call (every file was
  // present): it goes with the record.
  bool orphaned = false;
  {
    std::lock_guard<std::mutex> lock(processLock);
    if (DownloadProcess* const record = CurrentLocked(strObjId, generation)) {
      (phase == PHASE_UPDATER ? record->updater : record->normal).pDownloader = std::move(download);
    } else {
      // Removed meanwhile: released with the other records that wait for the GUI.
      auto orphan = std::make_unique<DownloadProcess>();
      (phase == PHASE_UPDATER ? orphan->updater : orphan->normal).pDownloader = std::move(download);
      removedInUse_.push_back(std::move(orphan));
      orphaned = true;
    }
  }
  if (orphaned) emit signals_ReapRecords();
  return true;
}

void CGrabkitMgr::download_process_progress(const char* name, const char*, int, int, int, int, int total_received,
                                            int total_size, void* user) {
  const auto* const pair = static_cast<const DownloadUserData*>(user);
  if (!pair || !pair->owner) return;
  pair->owner->OnProgress(*pair, name, static_cast<std::uint32_t>(total_received),
                          static_cast<std::uint32_t>(total_size));
}

std::uint32_t CGrabkitMgr::TickNow() const {
  return environment_.tickCount ? environment_.tickCount() : quillon::TickCountMs();
}

void CGrabkitMgr::OnProgress(const DownloadUserData& pair, const char* name, std::uint32_t received,
                             std::uint32_t total) {
  const QString strObjId = QStringLiteral("%1").arg(pair.softId);
  std::optional<quillon::ProgressReport> report;
  {
    std::lock_guard<std::mutex> lock(processLock);
    DownloadProcess* const record = CurrentLocked(strObjId, pair.generation);
    if (!record) return;
    if (pair.phase == PHASE_NORMAL && record->normalProgress) {
      report = record->normalProgress->Offer(TickNow(), received, total);
    }
  }
  if (report) {
    QLOG_INFO(QStringLiteral("[软件下载]更新进度条 begin, 百分比:%1, 下载速度:%2").arg(report->percent).arg(report->speed));
    emit UpdateProgress(strObjId, QString::number(report->percent), QString::number(report->speed));
    QLOG_INFO(QStringLiteral("[软件下载]更新进度条 end"));
  }
  if (!quillon::ProgressComplete(received, total)) return;
  if (pair.phase == PHASE_UPDATER) {
    QLOG_INFO(QStringLiteral("[软件下载]旗标文件updater.xml下载完成"));
    StartUpdaterXmlThread(pair.softId, pair.generation);
  } else if (pair.phase == PHASE_NORMAL) {
    QLOG_INFO(QStringLiteral("[软件下载]全部文件下载完成"));
    AddRetryCount(0);
    EndNormalPhase(strObjId, name ? QString::fromUtf8(name) : QString(), true, pair.generation);
  }
}

// The view hears "100" at once; the stop, the removal and the count request follow
// in that order, queued to the GUI thread; the install step runs here.
void CGrabkitMgr::EndNormalPhase(const QString& strObjId, const QString& fileName, bool downloaded,
                                 unsigned generation) {
  PackChoice pack;
  QStringList checked;
  {
    std::lock_guard<std::mutex> lock(processLock);
    const DownloadProcess* const record = CurrentLocked(strObjId, generation);
    if (!record) {
      QLOG_INFO(QStringLiteral("[软件下载]下载进程已取消或重新开始，不执行安装：%1").arg(strObjId));
      return;
    }
    pack = record->pack;
    checked = CheckedFilesOf(*record);
  }
  emit UpdateProgress(strObjId, QStringLiteral("100"), QStringLiteral("10"));
  if (downloaded) emit signals_CancelProcess(strObjId, QStringLiteral("Normal"), generation);
  emit signals_DelGrabkitProcess(strObjId, generation);
  emit signals_AddDownloadCount(strObjId);
  RunInstaller(strObjId, fileName, checked, pack);
}

void CGrabkitMgr::download_process_error(const char*, int, const char*, void* user) {
  QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::download_process_error 下载出错"));
  const auto* const pair = static_cast<const DownloadUserData*>(user);
  if (!pair || !pair->owner) {
    QLOG_INFO(QStringLiteral("[软件下载]下载出错:p为NULL，返回"));
    return;
  }
  pair->owner->RetryOrGiveUp(QStringLiteral("%1").arg(pair->softId), QString(), pair->generation);
}
