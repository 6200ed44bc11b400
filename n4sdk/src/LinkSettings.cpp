/*
 * Turns the connection settings into LinkSettings. The server address is parsed strictly, and any
 * safe_level other than none is refused. Heartbeat and timeout values fall back to defaults when
 * they are out of range.
 */
#include "LinkSettings.h"

#include "IniText.h"

namespace n4sdk {

bool parseServerAddress(std::string_view text, std::string* host, uint16_t* port) {
  text = ini::trimBlanks(text);
  // rfind takes the last colon, so "[::1]:80" splits before "80", and the bracket form is checked
  // on what is left.
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = text.substr(0, colon);
  std::string_view digits = text.substr(colon + 1);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  } else if (name.find(':') != std::string_view::npos) {
    return false;  // an IPv6 address needs its brackets
  }
  if (name.empty() || name.find_first_of(" \t[]") != std::string_view::npos) return false;
  // More than five digits is refused before the loop, so value cannot grow past int; "65536" gets
  // past here and fails the range check.
  if (digits.empty() || digits.size() > 5) return false;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  host->assign(name);
  *port = static_cast<uint16_t>(value);
  return true;
}

bool readLinkSettings(N4Config* config, LinkSettings* out) {
  LinkSettings settings;
  if (!parseServerAddress(config->GetString("n4sdk", "servers", ""), &settings.host, &settings.port)) return false;
  std::string_view level = ini::trimBlanks(config->GetString("safe", "safe_level", "none"));
  if (!level.empty() && !ini::namesEqual(level, "none")) return false;

  int seconds = config->GetInt("n4sdk", "heartbeat_time", 5);
  int millis = config->GetInt("n4sdk", "heartbeat_interval_ms", 0);
  if (millis > 0) {
    settings.heartbeatMs = millis;
  } else {
    // heartbeat_interval_ms wins when it is positive. Otherwise heartbeat_time 5 gives 5000 ms,
    // and 0, a negative value or more than 86400 seconds turns keepalive off.
    settings.heartbeatMs = seconds > 0 && seconds <= 86400 ? seconds * 1000 : 0;
  }
  int misses = config->GetInt("n4sdk", "heartbeat_misses", 3);
  settings.heartbeatMisses = misses > 0 ? misses : 3;
  int timeout = config->GetInt("n4sdk", "connect_timeout_ms", 10000);
  settings.connectTimeoutMs = timeout > 0 ? timeout : 10000;
  *out = std::move(settings);
  return true;
}

}  // namespace n4sdk
