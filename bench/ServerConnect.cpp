#include "ServerConnect.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool parse_server_address(const std::string& text, ServerAddress* out, std::string* error) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    *error = "\"" + text + "\" is not HOST:PORT";
    return false;
  }
  std::string host = text.substr(0, colon);
  const bool bracketed = host.front() == '[' && host.back() == ']' && host.size() > 2;
  if (!bracketed && host.find_first_of("[]:") != std::string::npos) {
    *error = "\"" + text + "\": write an IPv6 address in brackets, as [::1]:8080";
    return false;
  }
  int port = 0;
  for (char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9' || (port = port * 10 + (c - '0')) > 65535) {
      *error = "\"" + text + "\": the port is not a number from 1 to 65535";
      return false;
    }
  }
  if (port == 0) {
    *error = "\"" + text + "\": the port is not a number from 1 to 65535";
    return false;
  }
  out->host = std::move(host);
  out->port = port;
  return true;
}

int connect_server(const ServerAddress& address, int timeout_seconds, std::string* error) {
  std::string host = address.host;
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  const int resolved = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (resolved != 0) {
    *error = "cannot resolve " + host + ": " + ::gai_strerror(resolved);
    return -1;
  }
  std::string last_error = "no address";
  int fd = -1;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_error = std::strerror(errno);
      continue;
    }
    // A send time-out bounds connect() as well; it is lifted again for grabkit.
    timeval limit{timeout_seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      last_error = errno == EINPROGRESS ? "timed out" : std::strerror(errno);
      ::close(fd);
      fd = -1;
      continue;
    }
    limit = timeval{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
  ::freeaddrinfo(found);
  if (fd < 0) *error = "cannot connect to " + address.host + ":" + port + ": " + last_error;
  return fd;
}
