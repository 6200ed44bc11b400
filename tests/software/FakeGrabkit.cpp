/*
 * Implements the fake grabkit behind the factory entries, so that tests can see what the download
 * manager asks of the library. Every factory call and every race or download start is written into
 * one process-wide Record under its mutex. Tests read copies through starts() and downloads(),
 * steer the answers with downloadAnswer and racesToRefuse, and zero the counters with reset()
 * between tests. A Download reports its stops, socket and release through a DownloadTrace it
 * shares with its DownloadStart, so the trace outlives the object.
 */
#include "FakeGrabkit.h"

#include "n4sdk/n4config.h"

#include <unistd.h>

namespace fakegrabkit {

// A function-local static, built on first use and kept until the program exits; C++11 makes its
// first initialization thread-safe.
Record& record() {
  static Record instance;
  return instance;
}

// Returns a copy taken under the lock, so a test can inspect it while manager threads keep
// appending.
std::vector<RaceStart> starts() {
  std::lock_guard<std::mutex> lock(record().lock);
  return record().starts;
}

// Leaves races untouched: those objects stay owned by the record, so race pointers handed out in
// earlier tests remain valid.
void reset() {
  std::lock_guard<std::mutex> lock(record().lock);
  record().startups = 0;
  record().starts.clear();
  record().raceReleases = 0;
  record().downloads.clear();
  record().downloadAnswer = 0;
  record().racesToRefuse = 0;
}

std::vector<DownloadStart> downloads() {
  std::lock_guard<std::mutex> lock(record().lock);
  return record().downloads;
}

// Reads the configs and the user data before taking the lock, and records the start even when it
// is then refused.
int Race::start_speed_test(N4Config** servers, int count, N4Config* proxy, speed_test_result_fn result, void* user) {
  RaceStart start;
  for (int i = 0; i < count; ++i)
    start.servers.emplace_back(servers[i]->GetString("server", "ip", "?"), servers[i]->GetInt("server", "port", -1));
  if (proxy) {
    start.hasProxy = true;
    start.proxyPort = proxy->GetInt("proxy", "port", -1);
    start.proxyIp = proxy->GetString("proxy", "ip", "?");
    start.proxyUser = proxy->GetString("proxy", "username", "?");
    start.proxyPassword = proxy->GetString("proxy", "password", "?");
    start.proxyType = proxy->GetInt("proxy", "type", -1);
  }
  // Copies the user data by value at start time, so later changes by the caller do not show; a
  // non-null user must point to a DownloadUserData.
  if (user) start.user = *static_cast<const DownloadUserData*>(user);
  start.userPointer = user;
  start.result = result;
  std::lock_guard<std::mutex> lock(record().lock);
  record().starts.push_back(std::move(start));
  // Checked before racesToRefuse, so an empty race never uses up a refusal: with racesToRefuse 1,
  // a call with count 0 returns -1 and leaves the counter at 1.
  if (count <= 0) return -1;  // as grabkit: a race of no server is refused
  if (record().racesToRefuse > 0) {
    --record().racesToRefuse;
    return -1;
  }
  return 0;
}

// Only counts releases; the record owns the race, so nothing is freed here.
int Race::release() {
  std::lock_guard<std::mutex> lock(record().lock);
  ++record().raceReleases;
  return 0;
}

// Closes the socket that a started download took over, then marks the shared trace, and deletes
// itself last, so the test can still read the trace afterwards.
void Download::release() {
  if (trace_->socket >= 0) ::close(trace_->socket);
  trace_->releasedOn = std::this_thread::get_id();
  trace_->released = true;
  delete this;
}

int Download::start_file_download_process(std::string ip, int port, int* socket_handle, file_info** files, int count,
                                          const char* root, file_download_progress_fn progress,
                                          file_download_error_fn error, void* user) {
  DownloadStart start;
  start.ip = std::move(ip);
  start.port = port;
  // Recorded whatever the answer; the socket passes to the trace only when the answer is 0. With
  // downloadAnswer -1, the trace keeps socket -1, release() closes nothing, and the caller still
  // owns the handle.
  start.socket = *socket_handle;
  for (int i = 0; i < count; ++i) {
    const file_info& f = *files[i];
    start.files.push_back({f.name, f.local_path, f.server_path, f.server_name, f.size, f.crc32});
  }
  start.root = root;
  start.progress = progress;
  start.error = error;
  if (user) start.user = *static_cast<const DownloadUserData*>(user);
  start.userPointer = user;
  start.trace = trace_;
  int answer = 0;
  {
    std::lock_guard<std::mutex> lock(record().lock);
    // The answer is read under the same lock that appends the start, so a test changing
    // downloadAnswer affects whole calls only.
    answer = record().downloadAnswer;
    record().downloads.push_back(std::move(start));
  }
  if (answer == 0) trace_->socket = *socket_handle;
  return answer;
}

int Download::stop_file_download_process() {
  // An atomic counter, so stops from any thread need no lock.
  ++trace_->stops;
  return 0;
}

namespace {

int Startup() {
  std::lock_guard<std::mutex> lock(record().lock);
  ++record().startups;
  return 0;
}

// The race stays owned by the record; the manager gets only a raw pointer.
speed_test* NewRace() {
  std::lock_guard<std::mutex> lock(record().lock);
  record().races.push_back(std::make_unique<Race>());
  return record().races.back().get();
}

// Factories that make nothing, for the paths where the library cannot create a race or a download.
speed_test* NoRace() { return nullptr; }
file_download* NoDownload() { return nullptr; }
// Each download gets a fresh trace, which a test reaches through the DownloadStart recorded when
// the download is started.
file_download* NewDownload() { return new Download(std::make_shared<DownloadTrace>()); }

}  // namespace

// Races only: every download factory call yields null.
GrabkitEntries Entries() { return GrabkitEntries{&Startup, &NewRace, &NoDownload}; }

GrabkitEntries EntriesWithDownloads() { return GrabkitEntries{&Startup, &NewRace, &NewDownload}; }

// Neither races nor downloads can be made; only startup is counted.
GrabkitEntries EntriesWithoutRaces() { return GrabkitEntries{&Startup, &NoRace, &NoDownload}; }

}  // namespace fakegrabkit
