// The phases of a download's exchange: every (phase, event) cell of the table,
// and the state and error code that go with the phase through whole downloads.
#include "HttpExchange.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "http_download_impl.h"

namespace {

using grabkit::Exchange;
using Phase = grabkit::ExchangePhase;
using Event = grabkit::ExchangeEvent;

// The phases the table test walks; a phase left out of this list would have none of its cells
// checked.
const Phase kPhases[] = {Phase::kIdle,           Phase::kReporting,      Phase::kAwaiting, Phase::kHandling,
                         Phase::kPausedAwaiting, Phase::kPausedHandling, Phase::kDeferred, Phase::kStopped,
                         Phase::kReset,          Phase::kFailed,         Phase::kDone};
// Fifteen events against eleven phases gives 165 cells, and each one is compared with
// `expected_cells`.
const Event kEvents[] = {Event::kBegin,    Event::kRequest,     Event::kAllPresent, Event::kRefuse, Event::kReport,
                         Event::kAnswer,   Event::kNextRequest, Event::kMoreBody,   Event::kFinished,
                         Event::kPause,    Event::kResume,      Event::kStop,       Event::kFail,
                         Event::kPeerGone, Event::kTimedOut};

// Phases in which a download is under way: a request is out, an answer is being handled, or either
// is paused, or the next request is held back. Only these take fail and peer-gone; idle, reporting
// and the four ending phases do not.
bool live(Phase p) {
  return p == Phase::kAwaiting || p == Phase::kHandling || p == Phase::kPausedAwaiting ||
         p == Phase::kPausedHandling || p == Phase::kDeferred;
}

// What the table must say, cell by cell; every cell not named here changes nothing.
std::map<std::pair<Phase, Event>, Phase> expected_cells() {
  // Cells missing from this map stand for "nothing", meaning `next_phase` must return no phase.
  // Refuse is taken from Idle and from Awaiting, and both lead to Reporting. Time-out is taken
  // only from Awaiting, so a paused or deferred exchange never times out.
  std::map<std::pair<Phase, Event>, Phase> cells = {
      {{Phase::kIdle, Event::kRequest}, Phase::kAwaiting},
      {{Phase::kIdle, Event::kAllPresent}, Phase::kDone},
      {{Phase::kIdle, Event::kRefuse}, Phase::kReporting},
      {{Phase::kAwaiting, Event::kRefuse}, Phase::kReporting},  // resume could not make its request
      {{Phase::kReporting, Event::kReport}, Phase::kFailed},
      {{Phase::kAwaiting, Event::kAnswer}, Phase::kHandling},
      {{Phase::kPausedAwaiting, Event::kAnswer}, Phase::kPausedHandling},
      {{Phase::kHandling, Event::kNextRequest}, Phase::kAwaiting},
      {{Phase::kPausedHandling, Event::kNextRequest}, Phase::kDeferred},
      {{Phase::kHandling, Event::kMoreBody}, Phase::kAwaiting},
      {{Phase::kPausedHandling, Event::kMoreBody}, Phase::kPausedAwaiting},  // the rest waits for resume
      {{Phase::kHandling, Event::kFinished}, Phase::kDone},
      {{Phase::kPausedHandling, Event::kFinished}, Phase::kDone},
      {{Phase::kAwaiting, Event::kPause}, Phase::kPausedAwaiting},
      {{Phase::kHandling, Event::kPause}, Phase::kPausedHandling},
      {{Phase::kPausedAwaiting, Event::kResume}, Phase::kAwaiting},
      {{Phase::kPausedHandling, Event::kResume}, Phase::kHandling},
      {{Phase::kDeferred, Event::kResume}, Phase::kAwaiting},
      {{Phase::kAwaiting, Event::kTimedOut}, Phase::kReset},
  };
  // Rules shared by every phase are added after the listed cells. None of the listed cells use
  // these four events, so nothing listed is overwritten.
  for (Phase p : kPhases) {
    // Begin restarts from any phase, even Done, Failed or Reset.
    cells[{p, Event::kBegin}] = Phase::kIdle;
    // Stop is taken from every phase but Idle, including Stopped itself, so a second stop is still
    // accepted.
    if (p != Phase::kIdle) cells[{p, Event::kStop}] = Phase::kStopped;
    if (live(p)) {
      cells[{p, Event::kFail}] = Phase::kFailed;
      cells[{p, Event::kPeerGone}] = Phase::kReset;
    }
  }
  return cells;
}

// Phases are compared by name so that a failure prints readable names. The text "nothing" stands
// in for an empty result, and the streamed cell names the phase and event that differ.
TEST(HttpExchange, EveryCellOfTheTable) {
  const auto cells = expected_cells();
  for (Phase from : kPhases) {
    for (Event event : kEvents) {
      const auto want = cells.find({from, event});
      const std::optional<Phase> got = grabkit::next_phase(from, event);
      const std::string cell = std::string(grabkit::phase_name(from)) + " + " + grabkit::event_name(event);
      const std::string wanted = want == cells.end() ? "nothing" : grabkit::phase_name(want->second);
      EXPECT_EQ(got ? grabkit::phase_name(*got) : "nothing", wanted) << cell;
    }
  }
}

// One event fed to `apply`, with what must hold right after it.
struct Step {
  Event event;
  int code;      // for refuse and fail
  // Whether `apply` returns true. The stories expect an event that is not taken to leave phase,
  // state and code as they were.
  bool applies;
  Phase phase;   // afterwards
  // As the stories use it: 0 idle or running, 1 paused, 2 stopped, 3 reset, 4 done. Failed and
  // Reporting keep the state they had, so a fail while paused stays at 1.
  int state;     // the interface's 0-4 afterwards
  // Set by refuse and fail from their code, and by peer-gone or time-out to the reset code. Begin
  // clears it to 0, and stop keeps it.
  int error;     // the code that ended it, afterwards
};

struct Story {
  const char* what;
  std::vector<Step> steps;
};

// Each story runs on a fresh exchange, and after every step checks the return of `apply`, the
// phase, the state and the code. This shows how state and code travel with the phase. For example,
// the first story's second pause returns false and leaves PausedHandling with state 1.
TEST(HttpExchange, StateAndCodeFollowThePhaseThroughWholeDownloads) {
  const int reset = GRABKIT_ERR_CONN_RESET;
  // Steps pass a code only for refuse and fail; every other step gives 0.
  const std::vector<Story> stories = {
      {"two chunks, paused in the first progress call",
       {{Event::kBegin, 0, true, Phase::kIdle, 0, 0},
        {Event::kRequest, 0, true, Phase::kAwaiting, 0, 0},
        {Event::kAnswer, 0, true, Phase::kHandling, 0, 0},
        {Event::kPause, 0, true, Phase::kPausedHandling, 1, 0},
        {Event::kPause, 0, false, Phase::kPausedHandling, 1, 0},
        {Event::kNextRequest, 0, true, Phase::kDeferred, 1, 0},
        {Event::kAnswer, 0, false, Phase::kDeferred, 1, 0},  // nothing was asked for
        {Event::kTimedOut, 0, false, Phase::kDeferred, 1, 0},
        {Event::kResume, 0, true, Phase::kAwaiting, 0, 0},
        {Event::kAnswer, 0, true, Phase::kHandling, 0, 0},
        {Event::kFinished, 0, true, Phase::kDone, 4, 0},
        {Event::kPause, 0, false, Phase::kDone, 4, 0},
        {Event::kFail, GRABKIT_ERR_CRC, false, Phase::kDone, 4, 0}}},
      {"an unpack error while paused keeps the paused state",
       {{Event::kRequest, 0, true, Phase::kAwaiting, 0, 0},
        {Event::kPause, 0, true, Phase::kPausedAwaiting, 1, 0},
        {Event::kAnswer, 0, true, Phase::kPausedHandling, 1, 0},
        {Event::kFail, GRABKIT_ERR_DECOMPRESS, true, Phase::kFailed, 1, GRABKIT_ERR_DECOMPRESS},
        {Event::kPeerGone, 0, false, Phase::kFailed, 1, GRABKIT_ERR_DECOMPRESS},
        {Event::kResume, 0, false, Phase::kFailed, 1, GRABKIT_ERR_DECOMPRESS},
        {Event::kStop, 0, true, Phase::kStopped, 2, GRABKIT_ERR_DECOMPRESS}}},
      {"refused at the start, reported once",
       {{Event::kRefuse, GRABKIT_ERR_FILE_OPEN, true, Phase::kReporting, 0, GRABKIT_ERR_FILE_OPEN},
        {Event::kPause, 0, false, Phase::kReporting, 0, GRABKIT_ERR_FILE_OPEN},
        {Event::kReport, 0, true, Phase::kFailed, 0, GRABKIT_ERR_FILE_OPEN},
        {Event::kReport, 0, false, Phase::kFailed, 0, GRABKIT_ERR_FILE_OPEN}}},
      {"a stop before the report silences it",
       {{Event::kRefuse, GRABKIT_ERR_DECOMPRESS, true, Phase::kReporting, 0, GRABKIT_ERR_DECOMPRESS},
        {Event::kStop, 0, true, Phase::kStopped, 2, GRABKIT_ERR_DECOMPRESS},
        {Event::kReport, 0, false, Phase::kStopped, 2, GRABKIT_ERR_DECOMPRESS}}},
      {"the peer goes, and nothing after it counts",
       {{Event::kRequest, 0, true, Phase::kAwaiting, 0, 0},
        {Event::kPeerGone, 0, true, Phase::kReset, 3, reset},
        {Event::kTimedOut, 0, false, Phase::kReset, 3, reset},
        {Event::kAnswer, 0, false, Phase::kReset, 3, reset},
        {Event::kBegin, 0, true, Phase::kIdle, 0, 0},
        {Event::kAllPresent, 0, true, Phase::kDone, 4, 0}}},
      {"stopped while an answer is handled: no next request, no end",
       {{Event::kRequest, 0, true, Phase::kAwaiting, 0, 0},
        {Event::kAnswer, 0, true, Phase::kHandling, 0, 0},
        {Event::kStop, 0, true, Phase::kStopped, 2, 0},
        {Event::kNextRequest, 0, false, Phase::kStopped, 2, 0},
        {Event::kFinished, 0, false, Phase::kStopped, 2, 0},
        {Event::kStop, 0, true, Phase::kStopped, 2, 0}}},
      {"one long answer: its head and pieces, paused in a piece's progress call",
       {{Event::kRequest, 0, true, Phase::kAwaiting, 0, 0},
        {Event::kAnswer, 0, true, Phase::kHandling, 0, 0},
        {Event::kMoreBody, 0, true, Phase::kAwaiting, 0, 0},
        {Event::kAnswer, 0, true, Phase::kHandling, 0, 0},
        {Event::kPause, 0, true, Phase::kPausedHandling, 1, 0},
        {Event::kMoreBody, 0, true, Phase::kPausedAwaiting, 1, 0},
        {Event::kTimedOut, 0, false, Phase::kPausedAwaiting, 1, 0},
        {Event::kResume, 0, true, Phase::kAwaiting, 0, 0},
        {Event::kMoreBody, 0, false, Phase::kAwaiting, 0, 0},
        {Event::kAnswer, 0, true, Phase::kHandling, 0, 0},
        {Event::kFinished, 0, true, Phase::kDone, 4, 0}}},
      {"a time-out only while the answer is awaited",
       {{Event::kRequest, 0, true, Phase::kAwaiting, 0, 0},
        {Event::kPause, 0, true, Phase::kPausedAwaiting, 1, 0},
        {Event::kTimedOut, 0, false, Phase::kPausedAwaiting, 1, 0},
        {Event::kResume, 0, true, Phase::kAwaiting, 0, 0},
        {Event::kTimedOut, 0, true, Phase::kReset, 3, reset}}},
  };
  // Most stories open with Request, which the table takes only from Idle. A default-constructed
  // `Exchange` therefore has to start in Idle with state 0 and code 0.
  for (const Story& story : stories) {
    Exchange exchange;
    for (std::size_t i = 0; i < story.steps.size(); ++i) {
      const Step& s = story.steps[i];
      // Steps are counted from 1 in failure messages.
      const std::string where = std::string(story.what) + ", step " + std::to_string(i + 1) + " (" +
                                grabkit::event_name(s.event) + ")";
      EXPECT_EQ(grabkit::apply(&exchange, s.event, s.code), s.applies) << where;
      // One side is wrapped in `std::string` so that the names are compared by content and not as
      // two pointers.
      EXPECT_EQ(grabkit::phase_name(exchange.phase), std::string(grabkit::phase_name(s.phase))) << where;
      EXPECT_EQ(exchange.state, s.state) << where;
      EXPECT_EQ(exchange.code, s.error) << where;
    }
  }
}

}  // namespace
