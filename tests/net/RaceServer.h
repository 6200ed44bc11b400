// One push server of a race test, set up from a plan: a scripted test push server
// on loopback, or a port that is bound but not listening (connects are refused).
#pragma once

#include "TestPushServer.h"
#include "n4sdk/n4ref.h"
#include "n4sdk/n4config.h"

#include <memory>
#include <string>
#include <thread>

struct ServerPlan {
  enum Kind {
    kAnswer,      // answers the load query (after delayMs)
    kEmptyBody,   // answers with an empty body
    kNoAnswer,    // greets, never answers the load query
    kBadMessage,  // answers with bytes that are no message
    kRefused,     // bound without listening
    kMute,        // accepts, never greets
  };
  Kind kind = kAnswer;
  int onLine = 0;
  int maxConnection = 1000;
  int delayMs = 0;
  int after = -1;  // held (no greeting) until server `after` has a result in its settings
};

inline ServerPlan Answer(int onLine, int maxConnection, int delayMs = 0) {
  return {ServerPlan::kAnswer, onLine, maxConnection, delayMs, -1};
}
inline ServerPlan AnswerAfter(int after, int onLine, int maxConnection) {
  return {ServerPlan::kAnswer, onLine, maxConnection, 0, after};
}
inline ServerPlan Plan(ServerPlan::Kind kind) { return {kind, 0, 1000, 0, -1}; }

// The settings of one push server, as the server link writes them.
N4Ref<N4Config> ServerSettings(const std::string& address);

// True once the race wrote a result (an answer's time or an error) for the server.
bool HasResult(N4Config* settings);

class RaceServer {
 public:
  explicit RaceServer(const ServerPlan& plan);
  ~RaceServer();

  const ServerPlan& plan() const { return plan_; }
  N4Config* settings() const { return settings_.get(); }
  // "127.0.0.1:<port>".
  std::string address() const { return settings_->GetString("n4sdk", "servers", ""); }
  // Null for a refused port.
  n4sdk::testserver::TestPushServer* push() const { return push_.get(); }

  // Lets a held server greet once `earlier` has a result (on a thread of its own).
  void ReleaseAfter(N4Config* earlier);

 private:
  ServerPlan plan_;
  std::unique_ptr<n4sdk::testserver::TestPushServer> push_;
  int boundFd_ = -1;
  N4Ref<N4Config> settings_;
  std::thread gate_;
};
