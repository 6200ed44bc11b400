// N4Connection: the caller's handle on a Link. Freeing it stops the link and gives
// the attached callback its one Release; the link itself may end a little later on
// the reactor thread.
#pragma once

#include <memory>

#include "Link.h"
#include "RefCounted.h"
#include "n4sdk/n4connection.h"

namespace n4sdk {

class Connection final : public RefCounted<N4Connection> {
 public:
  explicit Connection(N4Config* settings);
  ~Connection() override;

  int QueryInterface(const char* iid, IKnown** out) override;
  int AttachCallback(CCallbackInterface* callback) override;
  int Connect(int reserved) override;
  int Close() override;
  int Send(N4Message* message, int reserved, int mode) override;
  int GetOnlineCount() override;

 private:
  N4Config* settings_;  // one reference held
  std::shared_ptr<Link> link_;
};

}  // namespace n4sdk
