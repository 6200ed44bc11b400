// A CCallbackInterface that records what a connection reports, checks that reports
// never overlap, and lets a test run code inside a report.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "n4sdk/n4callback.h"
#include "n4sdk/n4connection.h"

class RecordingCallback final : public CCallbackInterface {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kWait{10000};

  // Run inside the report, on the library's thread. Set before Connect.
  std::function<void(N4Connection*)> onReady;
  std::function<void(N4Connection*, const std::string&)> onReceived;

  int QueryInterface(const char* iid, IKnown** out) override;
  unsigned long AddRef() override;
  unsigned long Release() override;
  void OnReserved1(N4Connection*) override { ++reserved_; }
  void OnReserved2(N4Connection*) override { ++reserved_; }
  void OnReady(N4Connection* connection) override;
  void OnClose(N4Connection* connection) override;
  void OnReserved3(N4Connection*) override { ++reserved_; }
  void OnReserved4(N4Connection*) override { ++reserved_; }
  void OnReceived(N4Connection* connection, int reserved, const void* data, int length) override;
  void OnReserved5(N4Connection*) override { ++reserved_; }
  void OnReserved6(N4Connection*) override { ++reserved_; }
  void OnReserved7(N4Connection*) override { ++reserved_; }
  void OnReserved8(N4Connection*) override { ++reserved_; }
  void OnReserved9(N4Connection*) override { ++reserved_; }
  void OnReserved10(N4Connection*) override { ++reserved_; }

  int readies() const;
  int closes() const;
  int releases() const;
  int reports() const;  // every report so far
  std::vector<std::string> received() const;
  bool waitReady(Duration timeout = kWait) const;
  bool waitClosed(Duration timeout = kWait) const;
  bool waitReceived(size_t count, Duration timeout = kWait) const;
  bool waitReleased(Duration timeout = kWait) const;

  // Faults seen: a report while another ran, a report on `forbiddenThread`, a call of
  // QueryInterface/AddRef/a reserved slot, a report after Release.
  std::string faults() const;
  void forbidThread(std::thread::id id);

 private:
  // Marks a report as running; the guard checks for overlap and late reports.
  class Running {
   public:
    explicit Running(RecordingCallback& callback);
    ~Running();

   private:
    RecordingCallback& callback_;
  };
  void fault(const std::string& what);
  template <class Predicate>
  bool waitFor(Duration timeout, Predicate done) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int readies_ = 0;
  int closes_ = 0;
  int releases_ = 0;
  int reports_ = 0;
  std::vector<std::string> received_;
  std::string faults_;
  std::thread::id forbidden_;
  std::atomic<int> running_{0};
  std::atomic<int> reserved_{0};
};
