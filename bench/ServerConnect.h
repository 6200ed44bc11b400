// A server address from the command line.
#pragma once

#include <string>

struct ServerAddress {
  std::string host;  // as given: a name, an IPv4 address or a bracketed IPv6 address
  int port = 0;
};

// "HOST:PORT" or "[IPv6]:PORT"; false with *error for anything else.
bool parse_server_address(const std::string& text, ServerAddress* out, std::string* error);
