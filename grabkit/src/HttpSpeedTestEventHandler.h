// One start of a connect race, run on the reactor thread: the race start
// (handle_exception, posted by notification) connects every candidate in one
// pass, and the race's time-out (handle_timeout) follows it; once the race is
// over, the handshakes still under way are given up (handle_input, posted too). It owns the copy of
// the settings it started from, and its candidates with their proxy handlers.
#pragma once

#include <ace/Event_Handler.h>

#include <memory>
#include <vector>

#include "CandidateConnector.h"
#include "HttpConnBase.h"
#include "RaceLimits.h"
#include "SpeedTestPlan.h"

class HttpSpeedTest;

class HttpSpeedTestEventHandler final : public ACE_Event_Handler {
 public:
  HttpSpeedTestEventHandler(ACE_Reactor* reactor, HttpSpeedTest* race, grabkit::SpeedTestPlan plan,
                            CandidateConnector* connector);
  // Only once the reactor runs no more: cancels its time-out.
  ~HttpSpeedTestEventHandler() override;

  int handle_exception(ACE_HANDLE) override;
  int handle_timeout(const ACE_Time_Value&, const void*) override;
  // Posted by notification when the race is stopped: end_handshakes().
  int handle_input(ACE_HANDLE) override;

  // Reactor thread: gives up the candidates still in their handshake.
  void end_handshakes();

 private:
  enum class Started { kDropped, kUnderWay, kConnected };
  // Both handlers by value: no ACE_Svc_Handler here counts as allocated on its
  // own, so none ever deletes itself.
  struct Candidate {
    Candidate(HttpSpeedTest* race, const grabkit::RaceCandidate& server, ACE_Reactor* reactor)
        : conn(race, server.index, server.ip, server.port), proxy(reactor) {}
    HttpConnBase conn;
    ProxyHandler proxy;
  };

  Started start(const grabkit::RaceCandidate& server);

  HttpSpeedTest* const race_;
  const grabkit::SpeedTestPlan plan_;
  CandidateConnector* const connector_;
  grabkit::RaceLimits limits_;
  std::vector<std::unique_ptr<Candidate>> candidates_;
  long timer_id_ = -1;
};
