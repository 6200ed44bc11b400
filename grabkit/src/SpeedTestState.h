// Where a connect race's decision stands, as one value that changes only by the
// table in next_race_step(): a race reports at most one winner in its life, and
// a time-out only while nobody has won and nobody has stopped it.
#pragma once

namespace grabkit {

enum class RaceState {
  kRacing = 0,   // no winner yet
  kDecided = 1,  // a winner was reported
  kStopped = 2,  // stopped by the caller: nothing is reported any more
};

enum class RaceEvent {
  kWinner,   // a candidate came through its handshake
  kTimeOut,  // the race's time-out expired
  kStop,     // the caller stopped the race
};

struct RaceStep {
  RaceState to;
  bool report;  // the winner, or the time-out failure, goes to the caller
};

RaceStep next_race_step(RaceState from, RaceEvent event);

const char* race_state_name(RaceState state);
const char* race_event_name(RaceEvent event);

}  // namespace grabkit
