// Bounds-checked reading of big-endian fields from a buffer of peer bytes. Every
// read fails (and the reader stays failed) when fewer bytes are left than it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace n4sdk {

class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}

  bool u8(uint8_t* out);
  bool u16(uint16_t* out);
  bool u32(uint32_t* out);
  bool i32(int32_t* out);
  bool f64(double* out);
  // The next `size` bytes, without copying.
  bool bytes(size_t size, std::string_view* out);
  bool skip(size_t size);

  size_t remaining() const { return failed_ ? 0 : data_.size() - pos_; }
  size_t position() const { return pos_; }
  bool atEnd() const { return !failed_ && pos_ == data_.size(); }
  bool failed() const { return failed_; }

 private:
  bool take(size_t size, const unsigned char** out);

  std::string_view data_;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace n4sdk
