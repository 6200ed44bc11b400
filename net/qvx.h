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

#include "n4sdk/n4config.h"
#include "n4sdk/n4connection.h"
#include "n4sdk/n4message.h"
#include "net/SpeedErrors.h"

// Handlers installed on a connection (ready and closed share one shape).
typedef void (*ConnectionHandler)(N4Connection* connection, N4Config* settings, void* context);
typedef void (*ReceiveHandler)(N4Connection* connection, N4Message* message, void* context);
typedef void (*ErrorHandler)(N4Connection* connection, int code, const char* text, void* context);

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

// A connection over `settings` with the race's callback object attached, holding one
// reference for the caller; null on failure. Every connection the program makes to a
// push server comes from here, so the handler setters know it.
N4Connection* CreateConnection(N4Config* settings);

// 0, or -1 when `connection` did not come from CreateConnection (or is gone). A
// null handler clears that slot. Safe from any thread.
int SetReadyHandler(N4Connection* connection, ConnectionHandler handler, void* context);
int SetCloseHandler(N4Connection* connection, ConnectionHandler handler, void* context);
int SetReceiveHandler(N4Connection* connection, ReceiveHandler handler, void* context);
int SetErrorHandler(N4Connection* connection, ErrorHandler handler, void* context);
