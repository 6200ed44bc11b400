// Records what a race reports, with the server (its place in the run) and the
// error number and text found in its settings at that moment.
#pragma once

#include "Eventually.h"
#include "net/qvx.h"

#include <mutex>
#include <string>
#include <vector>

class RaceRecorder {
 public:
  struct Report {
    bool ok = false;
    int server = -1;  // -1: settings of no server of this run
    int errorNo = 0;
    std::string errorInfo;  // GBK, as stored
    N4Connection* connection = nullptr;
    long long atMs = 0;
  };

  // The servers of the run about to start, in array order; the clock starts now.
  void Begin(std::vector<N4Config*> servers) {
    std::lock_guard<std::mutex> lock(mutex_);
    servers_ = std::move(servers);
    reports_.clear();
    start_ = TestClock::now();
  }

  static int OnOk(N4Config*, N4Connection* connection, N4Config* settings, void* user) {
    static_cast<RaceRecorder*>(user)->Add(true, connection, settings);
    return 0;
  }
  static void OnFail(N4Connection* connection, N4Config* settings, void* user) {
    static_cast<RaceRecorder*>(user)->Add(false, connection, settings);
  }

  std::vector<Report> Reports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }
  std::vector<Report> Successes() const { return Filter(true); }
  std::vector<Report> Failures(int server) const {
    std::vector<Report> out;
    for (const Report& r : Filter(false)) {
      if (r.server == server) out.push_back(r);
    }
    return out;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_.size();
  }

 private:
  void Add(bool ok, N4Connection* connection, N4Config* settings) {
    Report report;
    report.ok = ok;
    report.connection = connection;
    if (settings) {
      report.errorNo = settings->GetInt("speed", "error_no", 0);
      report.errorInfo = settings->GetString("speed", "error_info", "");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < servers_.size(); ++i) {
      if (servers_[i] == settings) report.server = static_cast<int>(i);
    }
    report.atMs = MsSince(start_);
    reports_.push_back(report);
  }
  std::vector<Report> Filter(bool ok) const {
    std::vector<Report> out;
    for (const Report& r : Reports()) {
      if (r.ok == ok) out.push_back(r);
    }
    return out;
  }

  mutable std::mutex mutex_;
  std::vector<N4Config*> servers_;
  std::vector<Report> reports_;
  TestClock::time_point start_ = TestClock::now();
};
