/*
 * Closes a leftover socket descriptor with close(); negatives are skipped.
 */
#include "platform/Socket.h"

#include <unistd.h>

namespace quillon {

void closeSocket(int socket) {
  if (socket >= 0) ::close(socket);
}

}  // namespace quillon
