/*
 * Thin setsockopt wrappers, each switching one TCP-level option on for a socket and returning true
 * when the kernel accepts it.
 */
#include "TcpOptions.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace grabkit {
namespace {

bool switch_on(int fd, int option) {
  const int on = 1;
  return ::setsockopt(fd, IPPROTO_TCP, option, &on, sizeof on) == 0;
}

}  // namespace

bool send_without_delay(int fd) { return switch_on(fd, TCP_NODELAY); }

bool acknowledge_at_once(int fd) { return switch_on(fd, TCP_QUICKACK); }

}  // namespace grabkit
