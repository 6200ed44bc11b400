// What a race takes from the caller's configurations, and the race's decision
// table cell by cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RaceConfigs.h"
#include "SpeedTestPlan.h"
#include "SpeedTestState.h"

namespace gktest {
namespace {

using grabkit::RaceEvent;
using grabkit::RaceState;

TEST(SpeedTestPlan, EachServerFromSpeedTestOrServer) {
  RaceConfigs configs;
  configs.server("10.0.0.1", 81);                              // "server" only
  configs.server("10.0.0.2", 82).speed_test("files.example", 8082);  // "speed_test" wins
  configs.server("10.0.0.3", 83).speed_test("0.0.0.0", 8083);  // "0.0.0.0" means not set
  configs.server("10.0.0.4", 84).speed_test("", 8084);         // empty is set: the race drops it
  // The pointers are copied into a vector so that a null entry can be appended after the real
  // configurations.
  std::vector<N4Config*> servers(configs.servers(), configs.servers() + configs.count());
  servers.push_back(nullptr);  // a missing configuration: no address
  const grabkit::SpeedTestPlan plan =
      grabkit::read_speed_test_plan(servers.data(), static_cast<int>(servers.size()), nullptr);
  ASSERT_EQ(plan.candidates.size(), 5u);
  const std::vector<std::pair<std::string, int>> expected = {
      {"10.0.0.1", 81}, {"files.example", 8082}, {"10.0.0.3", 83}, {"", 8084}, {"", 0}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(plan.candidates[i].index, static_cast<int>(i));
    EXPECT_EQ(plan.candidates[i].ip, expected[i].first) << i;
    EXPECT_EQ(plan.candidates[i].port, expected[i].second) << i;
  }
  // No proxy configuration was passed, so the plan carries no proxy.
  EXPECT_FALSE(plan.proxy);
  for (const char* unset : {"", "0.0.0.0"}) EXPECT_TRUE(grabkit::is_unset_address(unset));
  EXPECT_FALSE(grabkit::is_unset_address("0.0.0.1"));
}

// Any proxy configuration passed in gives the plan a proxy. A key that is set, even an empty user
// name, is taken as it stands; a missing key takes its default.
TEST(SpeedTestPlan, ProxyKeysAndTheirDefaults) {
  RaceConfigs configs;
  configs.server("10.0.0.1", 81).proxy(3, "10.9.9.9", 1080, "", "secret");
  grabkit::SpeedTestPlan plan = grabkit::read_speed_test_plan(configs.servers(), 1, configs.proxy_config());
  ASSERT_TRUE(plan.proxy);
  EXPECT_EQ(plan.proxy->type, 3);
  EXPECT_EQ(plan.proxy->ip, "10.9.9.9");
  EXPECT_EQ(plan.proxy->port, 1080);
  EXPECT_EQ(plan.proxy->username, "");
  EXPECT_EQ(plan.proxy->password, "secret");

  // An empty proxy configuration: every default, a user name "0" among them.
  N4Ref<N4Config> empty = HoldN4(NewConfig());
  plan = grabkit::read_speed_test_plan(configs.servers(), 1, empty.get());
  ASSERT_TRUE(plan.proxy);
  EXPECT_EQ(plan.proxy->type, -1);
  EXPECT_EQ(plan.proxy->ip, "0.0.0.0");
  EXPECT_EQ(plan.proxy->port, 0);
  EXPECT_EQ(plan.proxy->username, "0");
  EXPECT_EQ(plan.proxy->password, "0");
}

// Covers all nine pairs of three states and three events. Only kRacing reports, on a winner or a
// time-out, and a time-out keeps it racing. kStop always ends in kStopped without a report.
// kStopped ignores every event.
TEST(RaceDecision, EveryCellOfTheTable) {
  struct Cell {
    RaceState from;
    RaceEvent event;
    RaceState to;
    bool report;
  };
  const Cell cells[] = {
      {RaceState::kRacing, RaceEvent::kWinner, RaceState::kDecided, true},
      {RaceState::kRacing, RaceEvent::kTimeOut, RaceState::kRacing, true},
      {RaceState::kRacing, RaceEvent::kStop, RaceState::kStopped, false},
      {RaceState::kDecided, RaceEvent::kWinner, RaceState::kDecided, false},
      {RaceState::kDecided, RaceEvent::kTimeOut, RaceState::kDecided, false},
      {RaceState::kDecided, RaceEvent::kStop, RaceState::kStopped, false},
      {RaceState::kStopped, RaceEvent::kWinner, RaceState::kStopped, false},
      {RaceState::kStopped, RaceEvent::kTimeOut, RaceState::kStopped, false},
      {RaceState::kStopped, RaceEvent::kStop, RaceState::kStopped, false},
  };
  for (const Cell& c : cells) {
    const grabkit::RaceStep step = grabkit::next_race_step(c.from, c.event);
    // The cell's label, such as the racing state name plus the time-out event name, goes into each
    // failure message.
    const std::string cell = std::string(grabkit::race_state_name(c.from)) + " + " + grabkit::race_event_name(c.event);
    // Names are compared instead of enum values so that a mismatch prints readable states.
    EXPECT_EQ(grabkit::race_state_name(step.to), std::string(grabkit::race_state_name(c.to))) << cell;
    EXPECT_EQ(step.report, c.report) << cell;
  }
}

}  // namespace
}  // namespace gktest
