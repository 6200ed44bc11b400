/*
 * Buffers received bytes and returns one complete frame per next() call, keeping frames already
 * returned in the buffer until enough has been consumed to be worth compacting.
 */
#include "FrameReader.h"

#include "ByteReader.h"
#include "Frames.h"
#include "Wire.h"

namespace n4sdk {

void FrameReader::feed(std::string_view bytes) {
  if (malformed_) return;
  // Consumed bytes are dropped only once they make up at least half the buffer, which keeps the
  // erasing cost linear; feeding is what invalidates earlier payload views.
  if (consumed_ > 0 && consumed_ >= buffer_.size() / 2) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  buffer_.append(bytes);
}

FrameReader::Result FrameReader::next(Frame* frame) {
  if (malformed_) return Result::kMalformed;
  ByteReader reader(std::string_view(buffer_).substr(consumed_));
  uint32_t length = 0;
  if (!reader.u32(&length)) return Result::kNeedMore;
  if (length == 0 || length - 1 > wire::kMaxPayload) {
    malformed_ = true;
    return Result::kMalformed;
  }
  uint8_t type = 0;
  std::string_view payload;
  if (!reader.u8(&type)) return Result::kNeedMore;
  if (!frames::isValidHeader(type, length - 1)) {
    malformed_ = true;
    return Result::kMalformed;
  }
  if (!reader.bytes(length - 1, &payload)) return Result::kNeedMore;
  consumed_ += wire::kFrameHeaderSize + length;
  frame->type = type;
  frame->payload = payload;
  return Result::kFrame;
}

}  // namespace n4sdk
