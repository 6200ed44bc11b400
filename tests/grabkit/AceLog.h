// The ACE log of this test process, kept so that tests can look for the lines the
// library writes, from whichever thread. Installed before the library starts (its
// reactor thread takes the destination of the thread that starts it).
#pragma once

#include <cstddef>
#include <string>

namespace gktest {

class AceLog {
 public:
  // Before startup(): this thread's log, and that of every thread started later,
  // goes here.
  static void install();
  // After startup(): only here, not on standard error.
  static void route();

  // The place where the next line will start, to look from.
  static std::size_t mark();
  static std::string since(std::size_t mark);
  // Waits until text logged after `mark` holds `text` (`count` times).
  static bool wait_for(const std::string& text, std::size_t mark, int timeout_ms = 30000, int count = 1);
};

}  // namespace gktest
