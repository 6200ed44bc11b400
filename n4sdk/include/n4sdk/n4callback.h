// CCallbackInterface: what a connection reports to the object attached to it.
// Sixteen operations in this order: the three of IKnown, two reserved, OnReady,
// OnClose, two reserved, OnReceived, six reserved. The library never calls the
// reserved ones; implement them as doing nothing.
//
// The library calls OnReady, OnClose and OnReceived on its own thread, one call at a
// time per connection, never from inside a call into the library. It never calls
// QueryInterface or AddRef of the attached object, and calls its Release exactly once,
// after the last notification, when the connection is freed.
#pragma once

#include "n4sdk/iknown.h"

class N4Connection;

class CCallbackInterface : public IKnown {
 public:
  virtual void OnReserved1(N4Connection* connection) = 0;
  virtual void OnReserved2(N4Connection* connection) = 0;
  // The link is up and the server greeted it: Send works from now on.
  virtual void OnReady(N4Connection* connection) = 0;
  // The link could not be made or is lost (refused, reset, closed by the server,
  // malformed data, missed keepalives). Not reported after the caller's Close.
  virtual void OnClose(N4Connection* connection) = 0;
  virtual void OnReserved3(N4Connection* connection) = 0;
  virtual void OnReserved4(N4Connection* connection) = 0;
  // One message as received, for N4Message::SetBuffer; `data` is valid during the
  // call only. `reserved` is 0.
  virtual void OnReceived(N4Connection* connection, int reserved, const void* data, int length) = 0;
  virtual void OnReserved5(N4Connection* connection) = 0;
  virtual void OnReserved6(N4Connection* connection) = 0;
  virtual void OnReserved7(N4Connection* connection) = 0;
  virtual void OnReserved8(N4Connection* connection) = 0;
  virtual void OnReserved9(N4Connection* connection) = 0;
  virtual void OnReserved10(N4Connection* connection) = 0;

 protected:
  ~CCallbackInterface() = default;
};
