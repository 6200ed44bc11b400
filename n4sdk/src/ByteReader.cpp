/*
 * Reads fixed-size big-endian fields off a string_view, each through take(), which checks the
 * bytes left and stays failed for good after the first short read, so a chain of reads can be
 * checked once at the end.
 */
#include "ByteReader.h"

#include <cstring>

namespace n4sdk {

bool ByteReader::take(size_t size, const unsigned char** out) {
  // Compared as size against the bytes left rather than as pos_ + size, so a huge size cannot wrap
  // around; a failed reader refuses every later read.
  if (failed_ || size > data_.size() - pos_) {
    failed_ = true;
    return false;
  }
  *out = reinterpret_cast<const unsigned char*>(data_.data()) + pos_;
  pos_ += size;
  return true;
}

bool ByteReader::u8(uint8_t* out) {
  const unsigned char* p;
  if (!take(1, &p)) return false;
  *out = p[0];
  return true;
}

bool ByteReader::u16(uint16_t* out) {
  const unsigned char* p;
  if (!take(2, &p)) return false;
  *out = static_cast<uint16_t>(p[0] << 8 | p[1]);
  return true;
}

bool ByteReader::u32(uint32_t* out) {
  const unsigned char* p;
  if (!take(4, &p)) return false;
  *out = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
  return true;
}

bool ByteReader::i32(int32_t* out) {
  uint32_t raw;
  if (!u32(&raw)) return false;
  *out = static_cast<int32_t>(raw);
  return true;
}

bool ByteReader::f64(double* out) {
  uint32_t high, low;
  if (!u32(&high) || !u32(&low)) return false;
  uint64_t bits = uint64_t{high} << 32 | low;
  std::memcpy(out, &bits, sizeof bits);
  return true;
}

bool ByteReader::bytes(size_t size, std::string_view* out) {
  const unsigned char* p;
  if (!take(size, &p)) return false;
  *out = std::string_view(reinterpret_cast<const char*>(p), size);
  return true;
}

bool ByteReader::skip(size_t size) {
  const unsigned char* p;
  return take(size, &p);
}

}  // namespace n4sdk
