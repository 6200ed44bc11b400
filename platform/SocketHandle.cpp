/*
 * Closes unused socket descriptors from grabkit; negatives are skipped.
 */
#include "platform/SocketHandle.h"

#include <unistd.h>

namespace quillon {

void closeSocketHandle(int handle) {
  if (handle >= 0) ::close(handle);
}

}  // namespace quillon
