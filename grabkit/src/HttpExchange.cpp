/*
 * Holds the download exchange's state machine. next_phase maps a phase and an event to the
 * following phase, or to nothing. apply() writes that phase into an Exchange, along with the
 * numeric state derived from it and the error code. When an event has no transition from the
 * current phase, the exchange is left untouched, and that is how callers see the event no longer
 * applies. phase_name and event_name give text labels.
 */
#include "HttpExchange.h"

#include "http_download_impl.h"

namespace grabkit {

using Phase = ExchangePhase;
using Event = ExchangeEvent;

// The phases in which a download is still under way, paused or deferred ones included; kFail and
// kPeerGone act only from these.
bool is_live(Phase phase) {
  switch (phase) {
    case Phase::kAwaiting:
    case Phase::kHandling:
    case Phase::kPausedAwaiting:
    case Phase::kPausedHandling:
    case Phase::kDeferred:
      return true;
    default:
      return false;
  }
}

// The phase an event leads to from `from`, or nothing when it does not apply; `only` allows a
// single source phase.
std::optional<Phase> next_phase(Phase from, Event event) {
  const auto only = [from](Phase when, Phase to) -> std::optional<Phase> {
    if (from == when) return to;
    return std::nullopt;
  };
  switch (event) {
    case Event::kBegin:
      // Begin restarts from any phase, even a finished or failed one.
      return Phase::kIdle;
    case Event::kRequest:
      return only(Phase::kIdle, Phase::kAwaiting);
    case Event::kAllPresent:
      return only(Phase::kIdle, Phase::kDone);
    case Event::kRefuse:
      // At the start, or when the request that resume owes cannot be made.
      if (from == Phase::kIdle || from == Phase::kAwaiting) return Phase::kReporting;
      return std::nullopt;
    case Event::kReport:
      return only(Phase::kReporting, Phase::kFailed);
    case Event::kAnswer:
      // A pause from the caller's thread may meet an answer already being read.
      if (from == Phase::kPausedAwaiting) return Phase::kPausedHandling;
      return only(Phase::kAwaiting, Phase::kHandling);
    case Event::kNextRequest:
      if (from == Phase::kPausedHandling) return Phase::kDeferred;
      return only(Phase::kHandling, Phase::kAwaiting);
    case Event::kMoreBody:
      if (from == Phase::kPausedHandling) return Phase::kPausedAwaiting;
      return only(Phase::kHandling, Phase::kAwaiting);
    case Event::kFinished:
      if (from == Phase::kHandling || from == Phase::kPausedHandling) return Phase::kDone;
      return std::nullopt;
    case Event::kPause:
      if (from == Phase::kHandling) return Phase::kPausedHandling;
      return only(Phase::kAwaiting, Phase::kPausedAwaiting);
    case Event::kResume:
      if (from == Phase::kPausedHandling) return Phase::kHandling;
      if (from == Phase::kPausedAwaiting || from == Phase::kDeferred) return Phase::kAwaiting;
      return std::nullopt;
    case Event::kStop:
      // Stop applies from every other phase, ended ones included, so a repeated stop still
      // succeeds.
      if (from == Phase::kIdle) return std::nullopt;
      return Phase::kStopped;
    case Event::kFail:
      if (is_live(from)) return Phase::kFailed;
      return std::nullopt;
    case Event::kPeerGone:
      if (is_live(from)) return Phase::kReset;
      return std::nullopt;
    case Event::kTimedOut:
      // Only the wait for an answer is timed: never a pause, never local work.
      return only(Phase::kAwaiting, Phase::kReset);
  }
  return std::nullopt;
}

namespace {

// Numeric state for a phase: 1 paused or deferred, 2 stopped, 3 reset, 4 done, 0 otherwise. Failed
// keeps the previous state, so a failure while paused stays 1.
int state_of(Phase phase, int before) {
  switch (phase) {
    case Phase::kPausedAwaiting:
    case Phase::kPausedHandling:
    case Phase::kDeferred:
      return 1;
    case Phase::kStopped:
      return 2;
    case Phase::kReset:
      return 3;
    case Phase::kDone:
      return 4;
    case Phase::kFailed:
      return before;
    default:
      return 0;
  }
}

}  // namespace

// False with nothing changed when the event does not apply; the state is derived from the old
// state before it is replaced.
bool apply(Exchange* exchange, Event event, int code) {
  const std::optional<Phase> to = next_phase(exchange->phase, event);
  if (!to) return false;
  exchange->phase = *to;
  exchange->state = state_of(*to, exchange->state);
  // Begin clears the code and Refuse and Fail record the given one. Any entry into Reset forces
  // the connection-reset code, whatever was passed.
  if (event == Event::kBegin) exchange->code = 0;
  if (event == Event::kRefuse || event == Event::kFail) exchange->code = code;
  if (*to == Phase::kReset) exchange->code = GRABKIT_ERR_CONN_RESET;
  return true;
}

// Fixed names; "?" only for a value outside the enum.
const char* phase_name(Phase phase) {
  switch (phase) {
    case Phase::kIdle: return "idle";
    case Phase::kReporting: return "reporting";
    case Phase::kAwaiting: return "awaiting";
    case Phase::kHandling: return "handling";
    case Phase::kPausedAwaiting: return "paused awaiting";
    case Phase::kPausedHandling: return "paused handling";
    case Phase::kDeferred: return "deferred";
    case Phase::kStopped: return "stopped";
    case Phase::kReset: return "reset";
    case Phase::kFailed: return "failed";
    case Phase::kDone: return "done";
  }
  return "?";
}

const char* event_name(Event event) {
  switch (event) {
    case Event::kBegin: return "begin";
    case Event::kRequest: return "request";
    case Event::kAllPresent: return "all present";
    case Event::kRefuse: return "refuse";
    case Event::kReport: return "report";
    case Event::kAnswer: return "answer";
    case Event::kNextRequest: return "next request";
    case Event::kMoreBody: return "more body";
    case Event::kFinished: return "finished";
    case Event::kPause: return "pause";
    case Event::kResume: return "resume";
    case Event::kStop: return "stop";
    case Event::kFail: return "fail";
    case Event::kPeerGone: return "peer gone";
    case Event::kTimedOut: return "timed out";
  }
  return "?";
}

}  // namespace grabkit
