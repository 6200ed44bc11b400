// What a connection takes from its settings object when it connects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "n4sdk/n4config.h"

namespace n4sdk {

struct LinkSettings {
  std::string host;
  uint16_t port = 0;
  int heartbeatMs = 5000;  // 0: no keepalive
  int heartbeatMisses = 3;
  int connectTimeoutMs = 10000;
};

// "host:port", "[v6 address]:port"; blanks around the whole are allowed. False for
// an empty host, a port that is not 1..65535, or anything else.
bool parseServerAddress(std::string_view text, std::string* host, uint16_t* port);

// False for settings a connection cannot use.
bool readLinkSettings(N4Config* config, LinkSettings* out);

}  // namespace n4sdk
