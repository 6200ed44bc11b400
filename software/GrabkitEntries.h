// The grabkit library's exported factory functions, as the download manager calls
// them: the real library by default, stand-ins in tests.
#pragma once

#include "http_download_impl.h"

struct GrabkitEntries {
  int (*startup)();
  speed_test* (*new_speed_test)();
  file_download* (*new_file_download)();
  int (*cleanup)() = nullptr;  // null: the library is left running

  // The functions of the linked library.
  static GrabkitEntries Library();
};
