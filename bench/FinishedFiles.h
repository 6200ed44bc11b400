// Which file a progress call of grabkit finished. The call after a finished file
// names the next file to fetch, present files in between passed over, so the
// finished file is the one fetched before it: known from the calls before, and
// for the first file fetched, the one whose local file was replaced since the
// start (grabkit leaves present files as they are, and unpacks into a new file).
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "DownloadList.h"
#include "GrabkitRun.h"

class FinishedFiles {
 public:
  // Notes the local files under `root` as they are before the download starts.
  FinishedFiles(const DownloadList& list, const std::string& root);

  // Called for every progress call in order: the index of the file that it
  // finished, or -1 when it finished none.
  int finished_by(const GrabkitRun::Progress& p);

 private:
  struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    off_t size = 0;
    bool operator==(const Identity& o) const;
  };
  static Identity identity_of(const std::string& path);
  // The first file up to `last` whose local file is not the one of the start.
  int first_replaced(int last) const;

  const DownloadList& list_;
  const std::string root_;
  std::vector<Identity> before_;
  int fetching_ = -1;  // the file being fetched, once a call has named it
};
