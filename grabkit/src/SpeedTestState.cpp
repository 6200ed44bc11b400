#include "SpeedTestState.h"

namespace grabkit {

RaceStep next_race_step(RaceState from, RaceEvent event) {
  switch (event) {
    case RaceEvent::kWinner:
      // A later candidate loses: it is closed, nothing is reported.
      if (from == RaceState::kRacing) return {RaceState::kDecided, true};
      return {from, false};
    case RaceEvent::kTimeOut:
      // The race goes on: a late winner is still reported.
      return {from, from == RaceState::kRacing};
    case RaceEvent::kStop:
      return {RaceState::kStopped, false};
  }
  return {from, false};
}

const char* race_state_name(RaceState state) {
  switch (state) {
    case RaceState::kRacing: return "racing";
    case RaceState::kDecided: return "decided";
    case RaceState::kStopped: return "stopped";
  }
  return "?";
}

const char* race_event_name(RaceEvent event) {
  switch (event) {
    case RaceEvent::kWinner: return "winner";
    case RaceEvent::kTimeOut: return "time-out";
    case RaceEvent::kStop: return "stop";
  }
  return "?";
}

}  // namespace grabkit
