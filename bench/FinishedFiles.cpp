/*
 * Works out which list entry each grabkit progress call finished. The constructor records the stat
 * identity of every local file before the download starts. finished_by remembers the index that
 * each mid-file call names. For a finishing call with no index named yet, it compares the current
 * identities against that record to find the first replaced file.
 */
#include "FinishedFiles.h"

FinishedFiles::FinishedFiles(const DownloadList& list, const std::string& root) : list_(list), root_(root) {
  for (int i = 0; i < list.count(); ++i) before_.push_back(identity_of(root + list.at(i).local_path + list.at(i).name));
}

bool FinishedFiles::Identity::operator==(const Identity& o) const {
  return exists == o.exists && device == o.device && inode == o.inode && changed.tv_sec == o.changed.tv_sec &&
         changed.tv_nsec == o.changed.tv_nsec && size == o.size;
}

FinishedFiles::Identity FinishedFiles::identity_of(const std::string& path) {
  Identity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return id;
  id.exists = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.changed = st.st_ctim;
  id.size = st.st_size;
  return id;
}

int FinishedFiles::first_replaced(int last) const {
  for (int i = 0; i <= last; ++i) {
    const file_info& f = list_.at(i);
    if (!(identity_of(root_ + f.local_path + f.name) == before_[static_cast<std::size_t>(i)])) return i;
  }
  return last;
}

int FinishedFiles::finished_by(const GrabkitRun::Progress& p) {
  const bool finishes = p.file_received == 0 || p.last();
  if (!finishes) {
    fetching_ = p.index;
    return -1;
  }
  // The last call names the last file; any other names the next one to fetch.
  const int done = fetching_ >= 0 ? fetching_ : first_replaced(p.last() ? p.count - 1 : p.index - 1);
  fetching_ = p.last() ? -1 : p.index;
  return done;
}
