/*
 * Holds the lifetime rules of one download's objects. File records keep their texts beside the
 * file_info that grabkit points into, and a race's winner closes its socket. The objects of each
 * phase are released together, and ForgetRaces drops race pointers without releasing them.
 */
#include "software/DownloadProcess.h"

#include "platform/Socket.h"

SpeedTestWinner::SpeedTestWinner(QString ip, int port, int socket_handle)
    : ip(std::move(ip)), port(port), socket_handle(socket_handle) {}

SpeedTestWinner::~SpeedTestWinner() { quillon::closeSocket(socket_handle); }

void FileInfoArray::Add(const QByteArray& name, const QByteArray& localPath, const QByteArray& serverPath,
                        const QByteArray& serverName, int size, unsigned int crc32) {
  auto record = std::make_unique<Record>();
  record->name = name;
  record->localPath = localPath;
  record->serverPath = serverPath;
  record->serverName = serverName;
  // Each of info's text pointers points into one of this record's own QByteArrays, and the
  // unique_ptr keeps the record at one address when records_ grows.
  record->info = file_info{record->name.data(),       record->localPath.data(), record->serverPath.data(),
                           record->serverName.data(), size,                     crc32};
  pointers_.push_back(&record->info);
  records_.push_back(std::move(record));
}

void FileInfoArray::Clear() {
  pointers_.clear();
  records_.clear();
}

void PhaseObjects::Clear() {
  pServerConfigs.reset();
  pSpeedTest.reset();
  pDownloader.reset();
  pWinner.reset();
  pProxyInfo.reset();
}

DownloadProcess::~DownloadProcess() {
  updater.Clear();
  normal.Clear();
  fileInfos.updaterFiles.Clear();
  fileInfos.normalFiles.Clear();
  vectUpdateInfos.clear();
}

// release() without the deleter gives up ownership, so neither Clear nor the destructor calls
// release() on a race the stopped library already freed.
void DownloadProcess::ForgetRaces() {
  (void)updater.pSpeedTest.release();
  (void)normal.pSpeedTest.release();
}
