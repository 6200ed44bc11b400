/*
 * Splits "HOST:PORT" at the last colon, so "[::1]:8080" yields host "[::1]" and port 8080. A host
 * is rejected if it contains brackets or colons without being fully bracketed. The port must be
 * decimal digits in the range 1 to 65535.
 */
#include "ServerConnect.h"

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
    // The range is checked after each digit, so "70000" fails at its last digit and long inputs
    // cannot overflow port.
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
