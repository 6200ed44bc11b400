// The few POSIX file steps the updater takes with care: every one reports errno's
// text, and whatever a power cut must not lose is on disk before the call returns.
#pragma once

#include "platform/SyncFolder.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

namespace updater {

// errno's text.
QString SystemError();

// A path as the system takes it.
QByteArray Native(const QString& path);

// An open descriptor, closed at the end.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool Close();  // true when the close succeeded

 private:
  int fd_;
};

bool WriteAll(int fd, const char* data, std::size_t size);

using quillon::SyncFolder;

// Replaces `path` by a file of `bytes` in one rename, after the bytes are on disk,
// and syncs its folder; a cut leaves the old file or the new one.
bool WriteDurably(const QString& path, const QByteArray& bytes, QString* error);

// The regular file `path` (not followed when it is a symbolic link), when it holds
// at most `limit` bytes. Nothing, with *missing set, when it does not exist; nothing
// with *error set when it is something else, larger or unreadable.
std::optional<QByteArray> ReadSmallFile(const QString& path, qint64 limit, bool* missing, QString* error);

}  // namespace updater
