// CGrabkitMgr: the list thread between the two phases. It reads the pack's
// "Updater.xml" into the process's entries, marks the files of an update pack whose
// installed copy already matches, and then hands the download back to the GUI
// thread. Files and CRCs are read without any lock; the record is touched under
// processLock only, and kept alive for the thread by its list-user count.
#include "software/grabkitMgr.h"

#include "platform/CrashDump.h"
#include "platform/DecompressorLibrary.h"
#include "platform/Log.h"
#include "software/FileFilter.h"
#include "software/SoftwareInfo.h"
#include "software/UpdaterXml.h"

#include <QFile>

#include <climits>
#include <thread>

namespace {

const QLatin1String kListFileName("Updater.xml");

}  // namespace

void CGrabkitMgr::StartUpdaterXmlThread(int softId, unsigned generation) {
  {
    std::lock_guard<std::mutex> lock(processLock);
    ++runningListThreads_;
  }
  std::thread([this, softId, generation] {
    // UpdaterXmlThreadProc
    quillon::prepareThreadForCrashDump();
    ProcessUpdaterXml(QStringLiteral("%1").arg(softId), generation);
    std::lock_guard<std::mutex> lock(processLock);
    --runningListThreads_;
    // Still under the lock: once it is released, a destructor waiting for this
    // thread may go on, and nothing of the manager is touched any more.
    listThreadsDone_.notify_all();
  }).detach();
}

DownloadProcess* CGrabkitMgr::AcquireListRecord(const QString& strObjId, unsigned generation, FileEntries* cleared) {
  std::lock_guard<std::mutex> lock(processLock);
  // A process cancelled since the check gets no record made anew.
  DownloadProcess* const record = generation == 0 ? &GetProcessLocked(strObjId) : CurrentLocked(strObjId, generation);
  if (!record) return nullptr;
  ++record->nListUsers;
  cleared->swap(record->vectUpdateInfos);  // a second list replaces the first
  return record;
}

void CGrabkitMgr::ReleaseListRecord(DownloadProcess* record) {
  bool removed = false;
  {
    std::lock_guard<std::mutex> lock(processLock);
    if (--record->nListUsers == 0) {
      removed = std::any_of(removedInUse_.begin(), removedInUse_.end(),
                            [record](const std::unique_ptr<DownloadProcess>& r) { return r.get() == record; });
    }
  }
  if (removed) emit signals_ReapRecords();
}

void CGrabkitMgr::ProcessUpdaterXml(const QString& strObjId, unsigned generation) {
  if (generation != 0 && !IsCurrent(strObjId, generation)) return;  // cancelled while its list arrived
  const PackChoice pack = PackOf(strObjId);
  // Where phase 1 left the list; nothing for a software without a record or a pack
  // folder that would leave the download root.
  const QString folder = pack.usable ? GetLocalFullPath(pack.downPath) : QString();
  const QString listFile = folder.isEmpty() ? QString() : folder + kListFileName;

  FileEntries entries;
  DownloadProcess* const record = AcquireListRecord(strObjId, generation, &entries);
  if (!record) return;
  entries.clear();  // the earlier list's entries, after the lock

  bool usable = UnpackXml(strObjId, pack, listFile, &entries);
  if (usable) DownloadFileFilter(pack, entries);
  if (usable) {
    qint64 total = 0;
    for (const std::unique_ptr<FileEntry>& entry : entries) total += entry->bSkip ? 0 : entry->size;
    if (total > INT_MAX) {
      QLOG_INFO(QStringLiteral("[软件下载]需要下载的文件总大小超出范围：%1").arg(total));
      usable = false;
    }
  }
  if (usable) {
    std::lock_guard<std::mutex> lock(processLock);
    record->vectUpdateInfos.swap(entries);
  }
  ReleaseListRecord(record);

  if (!usable) {
    RetryOrGiveUp(strObjId, QString(), generation);
    return;
  }
  if (generation != 0 && !IsCurrent(strObjId, generation)) return;
  emit signals_CancelProcess(strObjId, QStringLiteral("Updater"), generation);
  emit signals_GrabkitProcess(strObjId, QStringLiteral("2"), generation);
}

bool CGrabkitMgr::UnpackXml(const QString& strObjId, const PackChoice& pack, const QString& listFile,
                            FileEntries* entries) const {
  QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::UnpackXml 解析xml begin"));
  QFile file(listFile);
  if (listFile.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    QLOG_INFO(QStringLiteral("[软件下载]解析xml 文件打开失败"));
    return false;
  }
  const QByteArray text = file.readAll();
  file.close();
  std::optional<FileEntries> parsed = ParseUpdaterXml(text, GetServerPath(pack.downPath));
  if (!parsed) {
    QLOG_INFO(QStringLiteral("[软件下载]解析xml 文件打开失败2"));
    return false;
  }
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    FileEntry& entry = *(*parsed)[i];
    const QString problem = PrepareFileEntry(entry);
    if (!problem.isEmpty()) {
      QLOG_INFO(QStringLiteral("[软件下载]软件%1的文件列表第%2项的%3不可用，下载失败：%4")
                    .arg(strObjId)
                    .arg(i + 1)
                    .arg(problem, DescribeFileEntry(entry)));
      return false;
    }
  }
  *entries = std::move(*parsed);
  QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::UnpackXml 解析xml end"));
  return true;
}

// Only an update pack with a known install folder is compared with what is installed.
void CGrabkitMgr::DownloadFileFilter(const PackChoice& pack, FileEntries& entries) const {
  QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::DownloadFileFilter 过滤xml项 begin"));
  if (pack.state == SOFT_STATE_NEED_UPDATE && !pack.installDir.isEmpty()) {
    MarkUnchangedFiles(entries, pack.installDir,
                       [this](const QString& path) { return pfnCrc32FromFile->crc32FromFile(path); });
  }
  QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::DownloadFileFilter 过滤xml项 end"));
}
