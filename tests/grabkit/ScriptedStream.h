// A stream for the transport's tests: a real connected socket underneath (so the
// reactor can watch it), with every send and receive following a script.
#pragma once

#include <ace/Message_Block.h>
#include <ace/SOCK_Stream.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

namespace gktest {

class ScriptedStream : public ACE_SOCK_Stream {
 public:
  // One entry per send call: n > 0 takes at most n bytes, 0 is flow control
  // (EAGAIN), -1 a failure (EPIPE). No entry left: everything is taken.
  mutable std::deque<long> send_plan;
  mutable std::string sent;
  // One entry per receive call: its bytes ("" = the peer closed). No entry left:
  // EAGAIN. A read smaller than its entry leaves the rest for the next one.
  mutable std::deque<std::string> recv_plan;
  mutable std::size_t last_recv_space = 0;

  ssize_t send(const void* buf, std::size_t n, int, const ACE_Time_Value* = nullptr) const {
    long limit = static_cast<long>(n);
    if (!send_plan.empty()) {
      limit = send_plan.front();
      send_plan.pop_front();
    }
    if (limit == 0) return fail(EAGAIN);
    if (limit < 0) return fail(EPIPE);
    const std::size_t take = std::min(n, static_cast<std::size_t>(limit));
    sent.append(static_cast<const char*>(buf), take);
    return static_cast<ssize_t>(take);
  }

  ssize_t recv(void* buf, std::size_t n, const ACE_Time_Value* = nullptr) const {
    last_recv_space = n;
    if (recv_plan.empty()) return fail(EAGAIN);
    std::string& next = recv_plan.front();
    if (next.empty()) {
      recv_plan.pop_front();
      return 0;
    }
    const std::size_t take = std::min(n, next.size());
    std::memcpy(buf, next.data(), take);
    next.erase(0, take);
    if (next.empty()) recv_plan.pop_front();
    return static_cast<ssize_t>(take);
  }

 private:
  static ssize_t fail(int error) {
    errno = error;
    return -1;
  }
};

// A protocol of fixed-size messages: frame cuts `size` bytes; a message whose first
// byte is '!' is a framing error. compose refuses data that starts with "bad".
struct FixedFrames {
  std::size_t size = 4;

  int frame(ACE_Message_Block* buffer, ACE_Message_Block** out) {
    *out = nullptr;
    if (buffer->length() > 0 && *buffer->rd_ptr() == '!') return -1;
    if (buffer->length() < size) return 0;
    ACE_Message_Block* m = buffer->duplicate();
    m->wr_ptr(m->rd_ptr() + size);
    buffer->rd_ptr(size);
    *out = m;
    return 1;
  }
  int compose(ACE_Message_Block* data) { return std::strncmp(data->rd_ptr(), "bad", 3) == 0 ? -1 : 0; }
  void reset() {}
};

}  // namespace gktest
