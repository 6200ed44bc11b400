#include "sysprim/CNamedPipe.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>

#include "Deadline.h"
#include "ObjectName.h"
#include "PipeFolder.h"
#include "PipeSlots.h"

// A client takes its instance before it connects (PipeSlots.h), so the server
// takes in every connection that the kernel queued: none is refused after its
// client may have written, and a client needs no word from the server.

namespace ORVIK2 {

namespace {

// The Windows pipe name, "\\.\pipe\" and the name, was cut to 255 characters.
constexpr size_t kLongestName = 255 - 9;
constexpr int kConnectTries = 3;
constexpr int kDefaultWaitMs = 50;

static_assert(sizeof(sockaddr_un::sun_path) == 108, "CNamedPipe keeps a socket path in 108 bytes");
static_assert(CNamedPipe::kInstances == kPipeInstances, "one instance a slot");

int ClientWaitMs() {
  const char* text = getenv("SYSPRIM_PIPE_WAIT_MS");
  if (text == nullptr) return kDefaultWaitMs;
  char* end = nullptr;
  const long value = strtol(text, &end, 10);
  return end != text && *end == '\0' && value > 0 && value <= INT_MAX ? static_cast<int>(value) : kDefaultWaitMs;
}

sockaddr_un AddressOf(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // MakePath keeps the path shorter than sun_path.
  memcpy(address.sun_path, path, strnlen(path, sizeof address.sun_path - 1));
  return address;
}

int SeqPacketSocket() { return socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

int ConnectTo(int fd, const char* path) {
  const sockaddr_un address = AddressOf(path);
  int rc;
  while ((rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address)) != 0 && errno == EINTR) {
  }
  return rc;
}

bool SetBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Whether a server answers on `path`: a connection it queues, or a full queue.
// A refused connection means that the socket file was left by a server that died.
bool ServerAnswers(const char* path) {
  const int probe = SeqPacketSocket();
  if (probe < 0) return true;  // cannot tell: leave the socket alone
  const bool answers = ConnectTo(probe, path) == 0 || (errno != ECONNREFUSED && errno != ENOENT);
  close(probe);
  return answers;
}

// Removes `path` when it is still the file (device, inode).
void UnlinkIfStill(const char* path, dev_t device, ino_t inode) {
  struct stat status;
  if (lstat(path, &status) == 0 && status.st_dev == device && status.st_ino == inode) unlink(path);
}

// Holds the pipe folder's lock while a server makes or removes its socket and
// instances, so that two servers replacing a dead one's socket cannot both
// succeed.
class FolderLock {
 public:
  explicit FolderLock(const char* socketPath) {
    const char* slash = strrchr(socketPath, '/');
    const std::string folder(socketPath, slash != nullptr ? static_cast<size_t>(slash - socketPath) : 0);
    m_fd = open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (m_fd >= 0) close(m_fd);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int m_fd = -1;
};

}  // namespace

CNamedPipe::CNamedPipe(const char* name) {
  const size_t length = name != nullptr ? strnlen(name, kLongestName) : 0;
  if (length > 0) memcpy(m_name, name, length);
  m_name[length] = '\0';
  m_path[0] = '\0';
  for (int& instance : m_instances) instance = -1;
  for (int& slot : m_slots) slot = -1;
}

CNamedPipe::~CNamedPipe() {
  for (unsigned index = 0; index < kInstances; ++index) _DisconnectAndReconnect(index);
  if (m_listener >= 0) {
    FolderLock lock(m_path);
    // Only our own files: a later server of the name may have replaced them.
    UnlinkIfStill(m_path, m_socketDevice, m_socketInode);
    UnlinkIfStill(SlotsPathFor(m_path).c_str(), m_slotsDevice, m_slotsInode);
    close(m_listener);
  }
  CloseClient();
}

bool CNamedPipe::Create() {
  if (m_listener >= 0) return true;
  if (!MakePath() || !Bind()) {
    printf("CreateNamedPipe failed with %d.\n", errno);
    return false;
  }
  return true;
}

bool CNamedPipe::Bind() {
  const int fd = SeqPacketSocket();
  if (fd < 0) return false;
  const sockaddr_un address = AddressOf(m_path);
  FolderLock lock(m_path);
  bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  struct stat status;
  if (!bound && errno == EADDRINUSE) {
    if (lstat(m_path, &status) != 0 || !S_ISSOCK(status.st_mode) || ServerAnswers(m_path)) {
      close(fd);
      errno = EADDRINUSE;
      return false;
    }
    unlink(m_path);
    bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  // Fresh instances before the first client can connect (listen comes last).
  // The instances, not the queue, limit the clients.
  if (!bound || lstat(m_path, &status) != 0 ||
      !MakeSlots(SlotsPathFor(m_path), &m_slotsDevice, &m_slotsInode) || listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    if (bound) unlink(m_path);
    close(fd);
    errno = error;
    return false;
  }
  m_listener = fd;
  m_socketDevice = status.st_dev;
  m_socketInode = status.st_ino;
  return true;
}

bool CNamedPipe::MakePath() {
  if (m_path[0] != '\0') return true;
  const std::string folder = PipeFolder();
  if (folder.empty()) return false;
  const std::string path = MakeObjectName(folder + "/pipe.", m_name, sizeof m_path - 1);
  if (path.empty()) return false;
  memcpy(m_path, path.c_str(), path.size() + 1);
  return true;
}

bool CNamedPipe::Read(void* buffer, unsigned size, unsigned& transferred, unsigned milliseconds) {
  if (m_listener < 0) return false;
  const bool forever = milliseconds == kInfinite;
  const int64_t deadline = MonotonicMs() + milliseconds;
  for (;;) {
    pollfd waits[1 + kInstances];
    unsigned owners[1 + kInstances];
    nfds_t count = 0;
    // Clients wait in the queue while every instance is taken (poll passes over
    // a negative descriptor).
    const bool room = std::find(std::begin(m_instances), std::end(m_instances), -1) != std::end(m_instances);
    waits[count++] = {room ? m_listener : -1, POLLIN, 0};
    for (unsigned index = 0; index < kInstances; ++index) {
      if (m_instances[index] < 0) continue;
      owners[count] = index;
      waits[count++] = {m_instances[index], POLLIN, 0};
    }
    // Past the deadline, one more look at what is there already.
    const int64_t left = forever ? -1 : std::max<int64_t>(0, std::min<int64_t>(deadline - MonotonicMs(), INT_MAX));
    const int ready = poll(waits, count, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;  // poll waits at least the time asked for

    // Newcomers first, so that steady traffic does not keep them out.
    if (waits[0].revents != 0) {
      int handled;
      while ((handled = _ConnectToNewClient()) == 1) {
      }
      if (handled < 0) return false;
    }
    for (nfds_t at = 1; at < count; ++at) {
      if (waits[at].revents == 0) continue;
      if (TakeMessage(owners[at], buffer, size, transferred) == 1) return true;
    }
  }
}

// 1 with a message handed over; 0 when there was none after all, or the client
// was dropped.
int CNamedPipe::TakeMessage(unsigned index, void* buffer, unsigned size, unsigned& transferred) {
  if (m_slots[index] < 0 && !CollectSlot(index)) return 0;
  ssize_t length;
  // MSG_TRUNC tells the message's real length, also when it does not fit.
  while ((length = recv(m_instances[index], buffer, size, MSG_TRUNC | MSG_DONTWAIT)) < 0 && errno == EINTR) {
  }
  if (length < 0 && errno == EAGAIN) return 0;
  // A failure, the client gone (or an empty message), a message too long.
  if (length <= 0 || static_cast<size_t>(length) > size) {
    _DisconnectAndReconnect(index);
    return 0;
  }
  transferred = static_cast<unsigned>(length);
  return 1;
}

// The first message of a connection hands over the client's instance: true when
// it came (a message may follow at once), false when not yet or the client was
// dropped.
bool CNamedPipe::CollectSlot(unsigned index) {
  const int slot = ReceiveSlot(m_instances[index]);
  if (slot < 0 && errno == EAGAIN) return false;
  // Only an instance of this server's: a connection without one is not counted.
  if (slot < 0 || !IsFile(slot, m_slotsDevice, m_slotsInode)) {
    if (slot >= 0) close(slot);
    _DisconnectAndReconnect(index);
    return false;
  }
  m_slots[index] = slot;
  return true;
}

int CNamedPipe::_ConnectToNewClient() {
  int* vacant = std::find(std::begin(m_instances), std::end(m_instances), -1);
  if (vacant == std::end(m_instances)) return 0;
  const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    if (errno == EAGAIN || errno == EINTR) return 0;
    if (errno == ECONNABORTED) return 1;
    // Out of descriptors or memory: the client stays queued; without this
    // return the wait would wake for it at once, again and again.
    printf("Error %d.\n", errno);
    return -1;
  }
  *vacant = fd;
  return 1;
}

void CNamedPipe::_DisconnectAndReconnect(unsigned index) {
  if (m_instances[index] < 0) return;
  close(m_instances[index]);
  m_instances[index] = -1;
  // The client's instance is free once the server holds it no longer.
  if (m_slots[index] >= 0) close(m_slots[index]);
  m_slots[index] = -1;
}

bool CNamedPipe::Connect() {
  CloseClient();
  if (!MakePath()) return false;
  const std::string slots = SlotsPathFor(m_path);
  const int waitMs = ClientWaitMs();
  for (int attempt = 0; attempt < kConnectTries; ++attempt) {
    // No server, or no instance came free within the wait.
    const int slot = TakeSlot(slots, waitMs);
    if (slot < 0) return false;
    const int fd = SeqPacketSocket();
    bool connected = fd >= 0 && ConnectTo(fd, m_path) == 0;
    const bool busy = !connected && fd >= 0 && errno == EAGAIN;  // the server's queue is full
    // A server that started meanwhile has instances of its own: take one of those.
    const bool stale = connected && !IsFileAt(slot, slots);
    connected = connected && !stale && SendSlot(fd, slot) && SetBlocking(fd);
    close(slot);  // the instance goes with the connection, or is free again
    if (connected) {
      m_client = fd;
      return true;
    }
    if (fd >= 0) close(fd);
    if (!busy && !stale) return false;  // no server
  }
  return false;
}

bool CNamedPipe::Write(const void* data, unsigned size) {
  if (m_client < 0 && !Connect()) return false;
  if (Send(data, size)) return true;
  if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) {
    // The server dropped us or went away; a new one may be there.
    CloseClient();
    return Connect() && Send(data, size);
  }
  CloseClient();
  return false;
}

bool CNamedPipe::Send(const void* data, unsigned size) {
  ssize_t sent;
  while ((sent = send(m_client, data, size, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return sent >= 0 && static_cast<size_t>(sent) == size;
}

void CNamedPipe::CloseClient() {
  if (m_client >= 0) close(m_client);
  m_client = -1;
}

}  // namespace ORVIK2
