// One candidate of the connect race: it receives the socket when its proxy
// handler is through the handshake, and tells the race (on connected). A winner
// gives its socket up to the caller; a loser closes it. Never registered with
// the reactor.
#pragma once

#include <ace/SOCK_Stream.h>
#include <ace/Svc_Handler.h>
#include <ace/Synch_Traits.h>

#include <string>

class HttpSpeedTest;

class HttpConnBase : public ACE_Svc_Handler<ACE_SOCK_Stream, ACE_NULL_SYNCH> {
 public:
  HttpConnBase(HttpSpeedTest* owner, int index, std::string ip, int port);

  // Reactor thread, after the hand-over: 0 when this candidate won, -1 when it lost.
  int open(void* = nullptr) override;
  // Frees nothing: the race owns its candidates.
  int handle_close(ACE_HANDLE, ACE_Reactor_Mask) override { return 0; }

  // Any thread: whether a candidate through now could still win.
  bool wanted() const;

  int index() const { return index_; }
  const std::string& ip() const { return ip_; }
  int port() const { return port_; }

 private:
  HttpSpeedTest* const owner_;
  const int index_;
  const std::string ip_;
  const int port_;
};
