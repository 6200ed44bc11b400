/*
 * Builds a plan with one candidate per server slot, preferring the speed-test address over the
 * server address, plus a proxy only when one is given; text() turns a null string from the
 * configuration into an empty one.
 */
#include "SpeedTestPlan.h"

#include "n4sdk/n4config.h"

namespace grabkit {
namespace {

const char kNoAddress[] = "0.0.0.0";

std::string text(N4Config* config, const char* section, const char* key, const char* fallback) {
  const char* value = config->GetString(section, key, fallback);
  return value != nullptr ? value : std::string();
}

}  // namespace

SpeedTestPlan read_speed_test_plan(N4Config** servers, int count, N4Config* proxy) {
  SpeedTestPlan plan;
  for (int i = 0; i < count; ++i) {
    RaceCandidate candidate;
    candidate.index = i;
    // A null configuration still yields a candidate with an empty address and port 0, so each
    // candidate's index still matches its slot in servers.
    if (N4Config* server = servers[i]) {
      candidate.ip = text(server, "speed_test", "ip", kNoAddress);
      // The port is read from the same section as the address that was kept.
      if (candidate.ip == kNoAddress) {
        candidate.ip = text(server, "server", "ip", kNoAddress);
        candidate.port = server->GetInt("server", "port", 0);
      } else {
        candidate.port = server->GetInt("speed_test", "port", 0);
      }
    }
    plan.candidates.push_back(std::move(candidate));
  }
  if (proxy != nullptr) {
    RaceProxy settings;
    settings.ip = text(proxy, "proxy", "ip", kNoAddress);
    settings.username = text(proxy, "proxy", "username", "0");
    settings.password = text(proxy, "proxy", "password", "0");
    settings.port = proxy->GetInt("proxy", "port", 0);
    settings.type = proxy->GetInt("proxy", "type", -1);
    plan.proxy = std::move(settings);
  }
  return plan;
}

bool is_unset_address(const std::string& ip) { return ip.empty() || ip == kNoAddress; }

}  // namespace grabkit
