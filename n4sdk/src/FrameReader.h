// Cuts a byte stream from a peer into frames. The length of every frame is checked
// before anything of it is kept: an oversize, empty or unknown frame, or a control
// frame of the wrong size, makes the stream malformed for good.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace n4sdk {

struct Frame {
  uint8_t type = 0;
  std::string_view payload;  // valid until the next feed() or next()
};

class FrameReader {
 public:
  enum class Result { kFrame, kNeedMore, kMalformed };

  void feed(std::string_view bytes);
  Result next(Frame* frame);
  // Bytes received but not yet returned as frames.
  size_t buffered() const { return buffer_.size() - consumed_; }

 private:
  std::string buffer_;
  size_t consumed_ = 0;
  bool malformed_ = false;
};

}  // namespace n4sdk
