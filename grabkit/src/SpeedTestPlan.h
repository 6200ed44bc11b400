// What a connect race works from: the candidates' addresses and the proxy
// settings, copied out of the caller's configuration objects when the race is
// started, so that the caller may free them at any time after.
#pragma once

#include <optional>
#include <string>
#include <vector>

class N4Config;

namespace grabkit {

struct RaceCandidate {
  int index = 0;   // of its configuration
  std::string ip;  // the address text as configured, reported with a win
  int port = 0;
};

struct RaceProxy {
  int type = -1;
  std::string ip;
  std::string username;
  std::string password;
  int port = 0;
};

struct SpeedTestPlan {
  std::vector<RaceCandidate> candidates;  // one per server configuration, in order
  std::optional<RaceProxy> proxy;         // nothing without a proxy configuration
};

// Each server: "speed_test" "ip" and "port" when that address is not "0.0.0.0",
// else "server" "ip" and "port" (a missing configuration reads as an empty
// address). The proxy: "proxy" "ip" ("0.0.0.0"), "username" ("0"), "password"
// ("0"), "port" (0), "type" (-1), read in this order.
SpeedTestPlan read_speed_test_plan(N4Config** servers, int count, N4Config* proxy);

// "0.0.0.0" and the empty text mean that no address was set; here either would
// reach a listener on this machine.
bool is_unset_address(const std::string& ip);

}  // namespace grabkit
