/*
 * Keeps a pipe's instances as one-byte locks in a slots file. MakeSlots creates the file afresh.
 * TakeSlot locks the lowest free byte of 64, looking again every 2 ms until its deadline. SendSlot
 * and ReceiveSlot pass that locked descriptor over the Unix socket with SCM_RIGHTS, so the
 * instance stays taken while the server keeps the received descriptor. IsFile and IsFileAt let the
 * server check that a received descriptor is its own file.
 */
#include "PipeSlots.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "Deadline.h"

namespace ORVIK2 {

namespace {

// A socket named pipe.X has its slots file slots.X in the same folder.
constexpr char kSocketPrefix[] = "pipe.";
constexpr char kSlotsPrefix[] = "slots.";
// The payload of a connection's first message, beside the slot it carries.
constexpr char kSlotMark = 'S';

// Open file description locks: two descriptions conflict also inside one
// process, and a description handed to another process keeps its lock.
bool Lock(int fd, unsigned index) {
  // F_OFD_SETLK never waits: a byte that is taken fails with EAGAIN or EACCES.
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = index;
  range.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// Tries 0 to 63 in order; the last failed Lock's errno is left for TakeSlot.
bool LockAFreeOne(int fd) {
  for (unsigned index = 0; index < kPipeInstances; ++index) {
    if (Lock(fd, index)) return true;
  }
  return false;
}

void Pause(int milliseconds) {
  // Only for pauses under 1000 ms, as tv_nsec must stay below one second.
  timespec pause{0, static_cast<long>(milliseconds) * 1000000L};
  nanosleep(&pause, nullptr);
}

}  // namespace

std::string SlotsPathFor(const std::string& socketPath) {
  // rfind gives npos without a '/', and npos + 1 is 0. For "/run/x/pipe.a", name is 7 and the
  // result "/run/x/slots.a".
  const size_t name = socketPath.rfind('/') + 1;  // 0 without a folder
  // A name without "pipe." has no slots file: empty.
  if (socketPath.compare(name, strlen(kSocketPrefix), kSocketPrefix) != 0) return std::string();
  return socketPath.substr(0, name) + kSlotsPrefix + socketPath.substr(name + strlen(kSocketPrefix));
}

bool MakeSlots(const std::string& path, dev_t* device, ino_t* inode) {
  // Removed first since O_EXCL refuses an existing file; locks held on the old file do not carry
  // over to the new one.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat status;
  // The identity is returned so that IsFile can later tell this file from any other put at the
  // path.
  const bool made = fstat(fd, &status) == 0;
  if (made) {
    *device = status.st_dev;
    *inode = status.st_ino;
  }
  // No descriptor is kept, so every byte stays unlocked.
  close(fd);
  return made;
}

int TakeSlot(const std::string& path, int waitMs) {
  const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // With waitMs 0, one round of tries fails, left is at most 0, and errno becomes EBUSY.
  const int64_t until = MonotonicMs() + waitMs;
  for (;;) {
    if (LockAFreeOne(fd)) return fd;
    // Any other error ends the wait at once with that errno.
    if (errno != EAGAIN && errno != EACCES) break;
    const int64_t left = until - MonotonicMs();
    if (left <= 0) {
      errno = EBUSY;
      break;
    }
    // Nothing tells a waiter that an instance came free: look again shortly.
    Pause(left < 2 ? static_cast<int>(left) : 2);
  }
  // close may change errno, so it is saved across it.
  const int error = errno;
  close(fd);
  errno = error;
  return -1;
}

bool IsFile(int fd, dev_t device, ino_t inode) {
  struct stat status;
  return fstat(fd, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

bool IsFileAt(int fd, const std::string& path) {
  struct stat status;
  // lstat follows no link, so a symbolic link at `path` never matches.
  return lstat(path.c_str(), &status) == 0 && IsFile(fd, status.st_dev, status.st_ino);
}

bool SendSlot(int socket, int slot) {
  char mark = kSlotMark;
  iovec payload{&mark, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof slot)] = {};
  msghdr message{};
  message.msg_iov = &payload;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof slot);
  memcpy(CMSG_DATA(rights), &slot, sizeof slot);
  ssize_t sent;
  // Retried on EINTR only; 1 sent means the mark byte, and the descriptor with it, went.
  while ((sent = sendmsg(socket, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return sent == 1;
}

int ReceiveSlot(int socket) {
  // Two bytes, so a longer first message shows up as a length other than 1 and is refused.
  char mark[2];
  iovec payload{mark, sizeof mark};
  // Room for one descriptor: the kernel closes any more that were sent.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &payload;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t length;
  // MSG_DONTWAIT turns "no message yet" into -1 with EAGAIN.
  while ((length = recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (length < 0) return -1;
  int slot = -1;
  const cmsghdr* rights = CMSG_FIRSTHDR(&message);
  if (rights != nullptr && rights->cmsg_level == SOL_SOCKET && rights->cmsg_type == SCM_RIGHTS &&
      rights->cmsg_len == CMSG_LEN(sizeof slot)) {
    memcpy(&slot, CMSG_DATA(rights), sizeof slot);
  }
  if (length == 1 && mark[0] == kSlotMark && (message.msg_flags & MSG_TRUNC) == 0 && slot >= 0) return slot;
  // A descriptor that came with a wrong message is closed rather than kept.
  if (slot >= 0) close(slot);
  // Length 0 means the client closed the connection.
  errno = length == 0 ? ECONNRESET : EPROTO;
  return -1;
}

}  // namespace ORVIK2
