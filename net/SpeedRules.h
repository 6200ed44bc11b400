// How one run of the connect race decides, apart from threads, connections and
// settings objects: the race feeds it every load answer and every timer run-out,
// under the race lock, and carries out the step it answers. Servers are numbered by
// their place in the run's list.
//
//   mode 0      every answer with a body is reported while the run is open; the
//               time-out closes the run and fails every server still unanswered.
//   mode not 0  an answer whose rate (online / max_connection) is strictly below
//               rateMax wins at once. Otherwise the first such answer becomes the
//               fallback and arms timer 2 with multiple x rate x 1000 ms; the
//               fallback wins when timer 2 or timer 1 (timeoutMs after the start)
//               runs out, whichever comes first. Without a fallback by then every
//               server fails. The rate is a real division: a max_connection of 0
//               gives an infinity of the online count's sign, or no number when
//               nobody is online (never below), and arms no timer 2; a negative
//               one gives a negative rate (-0 with nobody online), as any number.
// A server lost on the way (closed or failed, and so reported and closed by the
// race) can no longer win: a lost fallback leaves the run as one without a fallback
// (later answers do not take its place, as they would not have otherwise).
#pragma once

#include <cstddef>
#include <vector>

struct SpeedSettings {
  int mode = 0;
  int timeoutMs = 3000;
  double rateMax = 0.5;
  int multiple = 3;
};

class SpeedRules {
 public:
  struct Step {
    enum Kind {
      kNothing,
      kReport,     // success for `server`; the run stays open (mode 0)
      kWin,        // success for `server`; every other server is closed
      kArmTimer2,  // start timer 2 with `waitMs`
      kFail,       // "timed out" for each of `failed`, in list order
    };
    Kind kind = kNothing;
    int server = -1;
    int waitMs = 0;
    std::vector<int> failed;
  };

  // A new run over `servers` servers: open, no fallback, nobody answered.
  void Open(const SpeedSettings& settings, int servers);

  // Any load answer, `elapsedMs` after the start (what "speed_time" records).
  // With `hasLoad` false (an empty body) it only counts the time.
  Step OnAnswer(int server, long long elapsedMs, bool hasLoad, int onLine, int maxConnection);

  // Timer 1 or timer 2 ran out.
  Step OnTimeout();

  // The server's connection closed or failed. Its later answers are ignored.
  void OnLost(int server);

  bool IsOpen() const { return open_; }
  int Fallback() const { return fallback_; }

  // multiple x rate x 1000 ms in floating point, kept within 0 .. timeoutMs; -1 for
  // a rate that is no finite number.
  static int Timer2Wait(const SpeedSettings& settings, int onLine, int maxConnection);

 private:
  SpeedSettings settings_;
  bool Known(int server) const { return server >= 0 && static_cast<std::size_t>(server) < answeredMs_.size(); }

  std::vector<long long> answeredMs_;  // 0: unanswered (or within the first ms)
  std::vector<bool> lost_;
  bool open_ = false;
  int fallback_ = -1;
};
