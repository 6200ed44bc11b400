// The connection that grabkit downloads over, made here until the tools use the
// library's connect race: a server address from the command line and a blocking
// TCP connect to it.
#pragma once

#include <string>

struct ServerAddress {
  std::string host;  // as given: a name, an IPv4 address or a bracketed IPv6 address
  int port = 0;
};

// "HOST:PORT" or "[IPv6]:PORT"; false with *error for anything else.
bool parse_server_address(const std::string& text, ServerAddress* out, std::string* error);

// A connected TCP socket to the address (each address the name resolves to is
// tried in turn, each for at most timeout_seconds), or -1 with *error.
int connect_server(const ServerAddress& address, int timeout_seconds, std::string* error);
