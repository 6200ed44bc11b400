// The connection a tool downloads over, made as the program makes it: grabkit's
// connect race over one or more servers, directly or through an HTTP, SOCKS4 or
// SOCKS5 proxy. The winner's socket and address go to grabkit's download.
#pragma once

#include <string>
#include <vector>

#include "ServerConnect.h"

struct ProxySetting {
  int type;  // a grabkit_proxy_type code
  ServerAddress address;
  std::string user;      // empty: no credentials
  std::string password;
};

// No proxy: the servers are raced directly.
ProxySetting direct_connection();

// "http://HOST:PORT", "socks4://HOST:PORT" or "socks5://HOST:PORT" (no
// credentials in the text: a password on a command line is readable by every
// user of the machine); false with *error for anything else.
bool parse_proxy(const std::string& text, ProxySetting* out, std::string* error);

// "HOST:PORT[,HOST:PORT...]"; false with *error for anything else.
bool parse_server_list(const std::string& text, std::vector<ServerAddress>* out, std::string* error);

// Races `servers` through grabkit (started already) and returns the winner's
// socket with its address in *winner, or -1 with *error when nobody got through
// within the race's time-out. The race is stopped before the return either way.
int race_connect(const std::vector<ServerAddress>& servers, const ProxySetting& proxy, ServerAddress* winner,
                 std::string* error);

// "a:1, b:2", for messages.
std::string server_list_text(const std::vector<ServerAddress>& servers);
