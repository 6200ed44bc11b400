// How the race connects its candidates: ACE's connector through the reactor,
// or, for tests, anything that behaves the same.
#pragma once

#include <ace/INET_Addr.h>
#include <ace/Reactor.h>
#include <ace/Time_Value.h>

#include <memory>

#include "HttpConnBase.h"
#include "Proxy_T.h"

using ProxyHandler = Proxy_T<HttpConnBase>;

class CandidateConnector {
 public:
  virtual ~CandidateConnector() = default;
  // Reactor thread. Connects `handler` to `address`, whose open() runs once the
  // connection stands: 0 when it stood at once (open() has run), -1 with errno
  // EWOULDBLOCK while it is under way (the handler hears of its end, or of the
  // time-out after `limit`), -1 with another errno when it failed (the handler
  // was closed).
  virtual int connect(ProxyHandler* handler, const ACE_INET_Addr& address, const ACE_Time_Value& limit) = 0;
};

// ACE's connector on `reactor`, non-blocking; a connected socket is switched
// back to blocking mode before the handler's open(). Its destruction cancels the
// connections still under way (the handlers close their sockets).
std::unique_ptr<CandidateConnector> make_reactor_connector(ACE_Reactor* reactor);
