// N4Connection: one link to one middleware server.
//
// Settings, read from the N4Config given to NewConnection when Connect is called:
//   [n4sdk] servers               "host:port" (an IPv4 or IPv6 address or a name;
//                                 "[v6]:port" also works)
//   [safe]  safe_level            "none" or missing: plain TCP (no other level exists)
//   [n4sdk] heartbeat_time        seconds between keepalives, default 5; 0 turns them off
//   [n4sdk] heartbeat_interval_ms the same in milliseconds, used when above 0
//   [n4sdk] heartbeat_misses      unanswered keepalives that close the link, default 3
//   [n4sdk] connect_timeout_ms    for the TCP connect and the greeting, default 10000
//
// Contract:
//  - NewConnection(settings) returns a connection with a reference count of 0, or
//    null for null settings. Counting is atomic.
//  - AttachCallback(callback) returns 0, or -1 for null or when one is already
//    attached (the connection then takes nothing). From 0 on, the connection owns one
//    reference of the callback object and releases it as n4callback.h says.
//  - Connect(0) returns -1 only for settings it cannot use (empty or unparsable
//    `servers`, another `safe_level`) or when called a second time; otherwise 0 at
//    once. Readiness (OnReady, after the greeting) or failure (OnClose) follows on
//    the library's thread, never inside the caller's call.
//  - The connection stays alive while a notification to it runs.
//  - Send(message, 0, 0x101) queues a copy of the message and returns 0; negative
//    when the link is not ready (before OnReady, after OnClose or Close), the message
//    is too large, or too much is waiting to be written. Safe from any thread and
//    from inside a notification. The last two arguments are not used.
//  - Close() drops the link and returns 0; no OnClose is reported for it and no new
//    notification starts after it returns. It may be called from inside a
//    notification.
//  - Neither Close nor the final Release waits for the library's thread or a running
//    notification: releasing from a notification or under a caller's lock is safe.
//  - GetOnlineCount() is the server's online count as the server last sent it (its
//    greeting and its status frames); 0 before the greeting.
#pragma once

#include "n4sdk/iknown.h"
#include "n4sdk/n4callback.h"
#include "n4sdk/n4config.h"
#include "n4sdk/n4message.h"

#define N4_IID_CONNECTION "N4Connection"

class N4Connection : public IKnown {
 public:
  virtual int AttachCallback(CCallbackInterface* callback) = 0;
  virtual int Connect(int reserved) = 0;
  virtual int Close() = 0;
  virtual int Send(N4Message* message, int reserved, int mode) = 0;
  virtual int GetOnlineCount() = 0;

 protected:
  ~N4Connection() = default;
};

extern "C" N4SDK_API N4Connection* NewConnection(N4Config* settings);
