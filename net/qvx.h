// The server connect race: one middleware connection to every push server of a list
// at once, a load query on each, and one server picked (or every server failed).
//
//   speed* race = CreateSpeedTest();
//   race->start(mainSettings, servers, count, onOk, onFail, user);   // GUI thread
//
// Main settings, section "speed": "speed_mode" (int, 0: report every answer; other:
// pick one server), "timeout" (int ms of timer 1, 3000), "on_line_rate_max" (text
// read as a real number, "0.5"), "on_line_rate_multiple" (int, 3). The rules are
// those of SpeedRules.h. Each server's own settings receive, in section "speed",
// "speed_time" (ms from start to its load answer), "max_connection", "conn_on_line",
// and on failure "error_no" / "error_info" (SpeedErrors.h).
//
// Threads: start and stop on the caller's thread; the callbacks on the middleware's
// threads or the race's two timer threads, always under the race lock: they must not
// call start or stop of the same race, nor wait for another thread. Each run is
// tagged: answers, closes and timers of an earlier run never report into a later one.
#pragma once

#include "net/ConnectionHandlers.h"
#include "net/SpeedErrors.h"

// The race's results. The connection of a success belongs to the race: a caller
// that keeps it takes a reference of its own.
typedef int (*SpeedOkCallback)(N4Config* mainSettings, N4Connection* connection, N4Config* settings, void* user);
typedef void (*SpeedFailCallback)(N4Connection* connection, N4Config* settings, void* user);

class speed {
 public:
  // Deletes the race (stop first).
  virtual void release() = 0;
  // Discards the previous run and opens a new one over `servers` (array order).
  // 0; -1 when a connection cannot be made, -2 when one refuses Connect: the
  // connections made before stay in the run, but timer 1 does not start.
  virtual int start(N4Config* mainSettings, N4Config** servers, int count, SpeedOkCallback onOk,
                    SpeedFailCallback onFail, void* user) = 0;
  // Ends the run: timers stopped, every connection released. 0.
  virtual int stop() = 0;

 protected:
  ~speed() = default;
};

// A new race, or null when memory runs out.
speed* CreateSpeedTest();
