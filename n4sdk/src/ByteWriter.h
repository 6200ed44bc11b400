// Appends big-endian fields to a byte string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace n4sdk {

class ByteWriter {
 public:
  // Appends to the caller's string, which must outlive the writer; nothing already in it is
  // cleared.
  explicit ByteWriter(std::string* out) : out_(out) {}

  void u8(uint8_t value) { out_->push_back(static_cast<char>(value)); }
  void u16(uint16_t value);
  void u32(uint32_t value);
  // The two's-complement bits as they stand: -1 is written as FF FF FF FF.
  void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
  void f64(double value);
  void bytes(std::string_view data) { out_->append(data); }

 private:
  std::string* out_;
};

}  // namespace n4sdk
