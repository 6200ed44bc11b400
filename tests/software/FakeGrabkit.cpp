#include "FakeGrabkit.h"

#include "n4sdk/n4config.h"

namespace fakegrabkit {

Record& record() {
  static Record instance;
  return instance;
}

std::vector<RaceStart> starts() {
  std::lock_guard<std::mutex> lock(record().lock);
  return record().starts;
}

void reset() {
  std::lock_guard<std::mutex> lock(record().lock);
  record().startups = 0;
  record().starts.clear();
  record().raceReleases = 0;
}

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
  if (user) start.user = *static_cast<const DownloadUserData*>(user);
  start.userPointer = user;
  start.result = result;
  std::lock_guard<std::mutex> lock(record().lock);
  record().starts.push_back(std::move(start));
  return count > 0 ? 0 : -1;
}

int Race::release() {
  std::lock_guard<std::mutex> lock(record().lock);
  ++record().raceReleases;
  return 0;
}

void Download::release() {
  trace_->releasedOn = std::this_thread::get_id();
  trace_->released = true;
  delete this;
}

int Download::stop_file_download_process() {
  ++trace_->stops;
  return 0;
}

namespace {

int Startup() {
  std::lock_guard<std::mutex> lock(record().lock);
  ++record().startups;
  return 0;
}

speed_test* NewRace() {
  std::lock_guard<std::mutex> lock(record().lock);
  record().races.push_back(std::make_unique<Race>());
  return record().races.back().get();
}

speed_test* NoRace() { return nullptr; }
file_download* NoDownload() { return nullptr; }

}  // namespace

GrabkitEntries Entries() { return GrabkitEntries{&Startup, &NewRace, &NoDownload}; }

GrabkitEntries EntriesWithoutRaces() { return GrabkitEntries{&Startup, &NoRace, &NoDownload}; }

}  // namespace fakegrabkit
