// The command-line push server's script: an INI file with
//   [server]     online_count, max_connection, load_delay_ms (the load answer,
//                function 8, goes out that many milliseconds late: a slow server)
//   [software…]  each section whose name starts with "software" is one row of the
//                software list (51029), its keys the fields, all text
//   [notice…]    each section whose name starts with "notice" is pushed (20520) to a
//                link "after_seconds" after it subscribes (65010); its other keys
//                are the row's fields, all text
// Values are bytes, sent as they stand (GBK for the program's texts).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "PushTable.h"
#include "TestPushServer.h"

namespace n4sdk::testserver {

struct ServerScript {
  int onlineCount = 0;
  int maxConnection = 1000;
  int loadDelayMs = 0;
  PushTable softwareList;
  std::vector<std::pair<int, PushTable>> notices;  // delay in ms, one row

  // False, with a reason, when the file cannot be read.
  bool load(const std::string& path, std::string* error);
  void applyTo(TestPushServer& server) const;
};

}  // namespace n4sdk::testserver
