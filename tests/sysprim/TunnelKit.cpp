/*
 * Builds protocol bytes, checks that a socket echoes kPing back, and lists the process's open
 * descriptors so a test can compare them before and after.
 */
#include "TunnelKit.h"

#include <dirent.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "TestWait.h"

namespace sysprim_test {

const std::string kPing = "ping through the tunnel\n";

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  // Each value is narrowed to one byte, so 0xff becomes the byte 255.
  for (const int v : values) out += static_cast<char>(v);
  return out;
}

// For example, port 8080 (0x1F90) gives the bytes 0x1F then 0x90.
std::string PortBytes(uint16_t port) { return Bytes({port >> 8, port & 0xff}); }

::testing::AssertionResult EchoesThrough(int fd) {
  if (fd < 0) return ::testing::AssertionFailure() << "no socket: " << fd;
  std::string back;
  // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE ending the test.
  const bool sent = send(fd, kPing.data(), kPing.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(kPing.size());
  // Reads until as many bytes as were sent have come back; a timeout, end of file or error stops
  // it early, and the comparison below fails.
  while (sent && back.size() < kPing.size()) {
    pollfd watched{fd, POLLIN, 0};
    if (poll(&watched, 1, ScaledMs(kSessionLimitMs)) != 1) break;
    char buf[256];
    const ssize_t got = recv(fd, buf, sizeof buf, 0);
    if (got <= 0) break;
    back.append(buf, static_cast<size_t>(got));
  }
  close(fd);
  if (back == kPing) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the tunnel echoed \"" << back << "\"";
}

std::set<int> OpenFds() {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  // The directory listing holds a descriptor of its own, left out so that it does not show as an
  // extra open descriptor.
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    // Skips the "." and ".." entries.
    if (entry->d_name[0] == '.') continue;
    const int fd = atoi(entry->d_name);
    if (fd != own) fds.insert(fd);
  }
  closedir(dir);
  return fds;
}

}  // namespace sysprim_test
