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

class Race : public speed_test {
 public:
  int start_speed_test(N4Config** servers, int count, N4Config* proxy, speed_test_result_fn result,
                       void* user) override;
  int stop_speed_test() override { return 0; }
  int add_ref() override { return 0; }
  int release() override;
};

class Download final : public file_download {
 public:
  struct Trace {
    std::atomic<int> stops{0};
    std::atomic<bool> released{false};
    std::thread::id releasedOn;
  };
  explicit Download(std::shared_ptr<Trace> trace) : trace_(std::move(trace)) {}
  void release() override;
  int start_file_download_process(std::string, int, int*, file_info**, int, const char*, file_download_progress_fn,
                                  file_download_error_fn, void*) override {
    return 0;
  }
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
};
Record& record();
std::vector<RaceStart> starts();
void reset();

GrabkitEntries Entries();
// A factory that makes nothing.
GrabkitEntries EntriesWithoutRaces();

}  // namespace fakegrabkit
