// One timed grabkit download of a list into a folder over a fresh connection,
// split by its progress timestamps into wire time (request sent until the
// response is on disk), unpack and CRC test. A response that finishes a file is
// split at the two renames that RenameWatch sees: the finished pack, then its
// unpacked file.
#pragma once

#include <time.h>

#include <string>

#include "DownloadList.h"
#include "Figures.h"
#include "ServerConnect.h"

class GrabkitMeasure {
 public:
  // reactor_cpu: the CPU clock of grabkit's reactor thread.
  GrabkitMeasure(ServerAddress server, clockid_t reactor_cpu, int timeout_ms);

  // Downloads into `root` (a folder with its trailing '/'; files already there
  // count as present). *out gets "grabkit (in process)" (the whole download: wall time and the
  // process's CPU time) and, when anything was downloaded, "  wire", "  unpack"
  // and "  crc test" (wall time and the reactor thread's CPU time), and
  // *responses the number of responses. False with *error when the download
  // fails.
  bool run(DownloadList& list, const std::string& root, Sample* out, int* responses, std::string* error);

 private:
  const ServerAddress server_;
  const clockid_t reactor_cpu_;
  const int timeout_ms_;
};
