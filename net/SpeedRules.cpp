/*
 * Turns each event of one race run into a single Step for the race to carry out. Open resets the
 * per-server answer times and loss flags. OnAnswer and OnTimeout decide on those flags, the open
 * flag and the fallback. OnLost marks a server so its later answers count for nothing. Open has to
 * come first, since a run that was never opened knows no server.
 */
#include "net/SpeedRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// online / max_connection as IEEE division gives it, spelled out for a
// max_connection of 0: an infinity of the online count's sign, or no number.
double Rate(int onLine, int maxConnection) {
  // The int is converted to double before dividing, so 1 of 2 online gives 0.5 rather than 0.
  if (maxConnection != 0) return static_cast<double>(onLine) / maxConnection;
  if (onLine == 0) return std::numeric_limits<double>::quiet_NaN();
  return onLine > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
}

}  // namespace

void SpeedRules::Open(const SpeedSettings& settings, int servers) {
  settings_ = settings;
  // A negative server count gives an empty run, where every server number is unknown.
  answeredMs_.assign(static_cast<size_t>(std::max(servers, 0)), 0);
  lost_.assign(answeredMs_.size(), false);
  open_ = true;
  fallback_ = -1;
}

int SpeedRules::Timer2Wait(const SpeedSettings& settings, int onLine, int maxConnection) {
  const double rate = Rate(onLine, maxConnection);
  if (!std::isfinite(rate)) return -1;
  // For example, multiple 3 with 1 online of 2 gives 3 x 0.5 x 1000 = 1500 ms, which the default
  // timeoutMs of 3000 leaves as it is.
  const double wait = static_cast<double>(settings.multiple) * rate * 1000.0;
  const double limit = std::max(settings.timeoutMs, 0);
  return static_cast<int>(std::clamp(wait, 0.0, limit));
}

SpeedRules::Step SpeedRules::OnAnswer(int server, long long elapsedMs, bool hasLoad, int onLine, int maxConnection) {
  Step step;
  // An unknown or lost server changes nothing, not even its recorded time.
  if (!Known(server) || lost_[static_cast<size_t>(server)]) return step;
  answeredMs_[static_cast<size_t>(server)] = elapsedMs;
  if (!hasLoad) return step;

  if (settings_.mode == 0) {
    if (open_) {
      step.kind = Step::kReport;
      step.server = server;
    }
    return step;
  }

  // A rate that is no number is never below.
  if (Rate(onLine, maxConnection) < settings_.rateMax) {
    if (!open_) return step;
    open_ = false;
    step.kind = Step::kWin;
    step.server = server;
    return step;
  }
  // The fallback is taken whatever the open flag: its timer then finds the run closed.
  if (fallback_ >= 0) return step;
  fallback_ = server;
  const int wait = Timer2Wait(settings_, onLine, maxConnection);
  if (wait >= 0) {
    step.kind = Step::kArmTimer2;
    step.waitMs = wait;
  }
  return step;
}

SpeedRules::Step SpeedRules::OnTimeout() {
  Step step;
  if (settings_.mode == 0) {
    open_ = false;
    // A nonzero time marks a server as answered and spares it, but one answered within its first
    // ms still fails.
    for (size_t i = 0; i < answeredMs_.size(); ++i) {
      if (answeredMs_[i] == 0) step.failed.push_back(static_cast<int>(i));
    }
    step.kind = step.failed.empty() ? Step::kNothing : Step::kFail;
    return step;
  }
  if (!open_) return step;
  open_ = false;
  // A lost fallback counts as none, so every server fails.
  if (fallback_ >= 0 && !lost_[static_cast<size_t>(fallback_)]) {
    step.kind = Step::kWin;
    step.server = fallback_;
    return step;
  }
  for (size_t i = 0; i < answeredMs_.size(); ++i) step.failed.push_back(static_cast<int>(i));
  step.kind = step.failed.empty() ? Step::kNothing : Step::kFail;
  return step;
}

void SpeedRules::OnLost(int server) {
  if (Known(server)) lost_[static_cast<size_t>(server)] = true;
}
