// Records what a connect race reports through its result callback, and lets a
// test wait for it. Winners' sockets are the test's: take() them, or the
// recorder closes them when it goes.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gktest {

struct RaceResult {
  int socket;
  std::string ip;
  int port;
  int error_code;
  std::string error_text;  // "(null)" for a null text
  std::thread::id thread;
  bool won() const { return error_code == 0 && socket >= 0; }
};

class RaceRecorder {
 public:
  RaceRecorder() = default;
  ~RaceRecorder();
  RaceRecorder(const RaceRecorder&) = delete;
  RaceRecorder& operator=(const RaceRecorder&) = delete;

  // The callback to hand to start_speed_test, with `this` as user.
  static void on_result(int socket_handle, std::string ip, int port, int error_code, const char* error_text,
                        void* user);

  // Runs inside the callback, on the reporting thread (no lock of the recorder held).
  void set_hook(std::function<void(const RaceResult&)> hook) { hook_ = std::move(hook); }

  // True once at least `count` results came within the time limit.
  bool wait_for_results(std::size_t count, int timeout_ms = 30000) const;
  std::vector<RaceResult> results() const;
  // The socket of the winner among the results, which the test now owns; -1 when none won.
  int take_winner_socket();

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<RaceResult> results_;
  std::vector<int> owned_;
  std::function<void(const RaceResult&)> hook_;
};

}  // namespace gktest
