// Where one download's HTTP exchange stands, as one value that changes only by
// the table in next_phase(): what the connection may do next follows from the
// phase alone. Pure C++, so that the table is tested cell by cell.
#pragma once

#include <optional>

namespace grabkit {

enum class ExchangePhase {
  kIdle,            // no download started on the connection yet
  kReporting,       // refused on the caller's thread; the error is on its way to the reactor thread
  kAwaiting,        // a request is outstanding
  kHandling,        // an answer is being written, unpacked and reported
  kPausedAwaiting,  // paused with a request outstanding
  kPausedHandling,  // paused while an answer is being handled
  kDeferred,        // paused between two requests: the next one waits for resume
  kStopped,         // stopped by the caller
  kReset,           // ended with -1000: the connection went away or the server stalled
  kFailed,          // ended with another error
  kDone,            // every file in place
};

enum class ExchangeEvent {
  kBegin,        // a new download is set up (the connection is out of the reactor)
  kRequest,      // its first request goes out
  kAllPresent,   // every file is already in place: nothing goes out
  kRefuse,       // a failure found on the caller's thread, reported later
  kReport,       // that report, on the reactor thread
  kAnswer,       // a whole answer came in, or a long answer's head or next piece
  kNextRequest,  // the answer is handled and reported; the next request is due
  kMoreBody,     // a long answer's head or a piece of its body is handled; more of its body is due
  kFinished,     // the last file is in place
  kPause,
  kResume,
  kStop,
  kFail,      // an error other than -1000
  kPeerGone,  // the read yielded nothing: closed, reset, failed
  kTimedOut,  // no byte for too long, or too few bytes for too long
};

// The phase after `event`, or nothing when the event does not apply in `from`
// (then nothing happens: a late answer after a stop, a second pause, an error
// after the end).
std::optional<ExchangePhase> next_phase(ExchangePhase from, ExchangeEvent event);

// The phase with what goes with it: the state 0-4 as the download's interface
// describes it (0 running, 1 paused, 2 stopped, 3 reset, 4 done; other errors
// keep the state they found) and the error that ended the exchange.
struct Exchange {
  ExchangePhase phase = ExchangePhase::kIdle;
  int state = 0;
  int code = 0;
};

// Applies `event` (with its error code for kRefuse and kFail); false, and
// *exchange unchanged, when it does not apply.
bool apply(Exchange* exchange, ExchangeEvent event, int code = 0);

// A request outstanding or about to be, an answer in hand, or paused in between:
// errors still count.
bool is_live(ExchangePhase phase);

const char* phase_name(ExchangePhase phase);
const char* event_name(ExchangeEvent event);

}  // namespace grabkit
