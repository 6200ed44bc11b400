/*
 * Hands each connected candidate to the race, which decides whether its socket is kept.
 */
#include "HttpConnBase.h"

#include "HttpSpeedTest.h"

HttpConnBase::HttpConnBase(HttpSpeedTest* owner, int index, std::string ip, int port)
    : ACE_Svc_Handler(nullptr, nullptr, nullptr), owner_(owner), index_(index), ip_(std::move(ip)), port_(port) {}

bool HttpConnBase::wanted() const { return owner_->racing(); }

int HttpConnBase::open(void*) {
  if (owner_->on_connected(*this) == 0) {
    // The caller's socket from now on.
    set_handle(ACE_INVALID_HANDLE);
    return 0;
  }
  // A loser closes its own socket, so only the winner's socket reaches the caller.
  peer().close();
  return -1;
}
