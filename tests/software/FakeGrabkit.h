// A stand-in for the grabkit library's factories: races that record what they were
// started with, and downloads that record their stops and their release.
#pragma once

#include "http_download_impl.h"
#include "software/DownloadProcess.h"
#include "software/GrabkitEntries.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fakegrabkit {

// What one start_speed_test was handed, read at once.
struct RaceStart {
  std::vector<std::pair<QByteArray, int>> servers;  // "server": "ip", "port"
  bool hasProxy = false;
  int proxyPort = 0, proxyType = -1;
  QByteArray proxyIp, proxyUser, proxyPassword;
  DownloadUserData user{};
  void* userPointer = nullptr;  // as handed over, for the result callback
  speed_test_result_fn result = nullptr;
};

// What one start_file_download_process was handed, read at once.
struct DownloadStart {
  struct File {
    QByteArray name, localPath, serverPath, serverName;
    int size;
    unsigned int crc32;
  };
  std::string ip;
  int port = 0;
  int socket = -1;
  std::vector<File> files;
  QByteArray root;
  file_download_progress_fn progress = nullptr;
  file_download_error_fn error = nullptr;
  DownloadUserData user{};
  void* userPointer = nullptr;
  std::shared_ptr<struct DownloadTrace> trace;
};

class Race : public speed_test {
 public:
  int start_speed_test(N4Config** servers, int count, N4Config* proxy, speed_test_result_fn result,
                       void* user) override;
  int stop_speed_test() override { return 0; }
  int add_ref() override { return 0; }
  int release() override;
};

struct DownloadTrace {
  std::atomic<int> stops{0};
  std::atomic<bool> released{false};
  std::thread::id releasedOn;
  int socket = -1;  // taken over by a started download, closed by release()
};

class Download final : public file_download {
 public:
  using Trace = DownloadTrace;
  explicit Download(std::shared_ptr<Trace> trace) : trace_(std::move(trace)) {}
  void release() override;
  // Recorded and answered with Record::downloadAnswer; a started download takes the
  // socket over, as grabkit does.
  int start_file_download_process(std::string ip, int port, int* socket_handle, file_info** files, int count,
                                  const char* root, file_download_progress_fn progress, file_download_error_fn error,
                                  void* user) override;
  int pause_file_download_process() override { return 0; }
  int resume_file_download_process() override { return 0; }
  int stop_file_download_process() override;

 private:
  std::shared_ptr<Trace> trace_;
};

// Everything the factories made and saw, for the whole test program.
struct Record {
  std::mutex lock;
  int startups = 0;
  std::vector<std::unique_ptr<Race>> races;  // owned here: a race's release frees nothing
  std::vector<RaceStart> starts;
  int raceReleases = 0;
  std::vector<DownloadStart> downloads;
  int downloadAnswer = 0;
  int racesToRefuse = 0;  // the next so many races with servers are refused, as a failed start is
};
std::vector<DownloadStart> downloads();
Record& record();
std::vector<RaceStart> starts();
void reset();

GrabkitEntries Entries();
// Races and downloads.
GrabkitEntries EntriesWithDownloads();
// A factory that makes nothing.
GrabkitEntries EntriesWithoutRaces();

}  // namespace fakegrabkit
