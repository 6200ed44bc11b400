// The addresses of a pack on the download servers and where its files go locally.
// A pack's download path is a list of addresses joined by "||"; the path of its
// first address is the pack's folder on every server and, below the download root,
// on this machine. Everything here is pure and safe on any thread.
#pragma once

#include <QString>

#include <optional>
#include <vector>

// One download-server address of a pack.
struct ServerEntry {
  QString host;
  QString port;  // as written; not checked
  QString path;  // with its leading '/' and any trailing '/'
};

// The entries of a "||"-separated address list, in list order. "http://" and
// "HTTP://" are removed wherever they stand; an item without ':' is host up to its
// first '/' and the path from there (the whole item for both when it has no '/'),
// port 80; an item with ':' needs a host before it and a '/' after the port, or it
// gives no entry. Empty items are skipped. Its cost grows with the list's length.
std::vector<ServerEntry> ParseDownPathList(const QString& list);

// The first entry of ParseDownPathList, read no further than the item that gives it.
std::optional<ServerEntry> FirstDownPath(const QString& list);

// A folder from a list, a pack's address or a file list, as a folder below a root
// that it cannot leave: '\' read as '/', empty components (leading, doubled) dropped,
// ending in '/' unless empty. Empty when a component is ".." (nothing then).
std::optional<QString> LocalFolder(const QString& path);

// A file name below a folder: relative, without a ".." component, and naming a file
// (its last component neither empty nor "."). '\' counts as a separator.
bool IsLocalFileName(const QString& name);
