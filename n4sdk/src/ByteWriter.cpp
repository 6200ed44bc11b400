/*
 * Splits wider fields into bytes, most significant first, building u32 from two u16 and f64 from
 * its IEEE bit pattern as two u32, the layout ByteReader reads back.
 */
#include "ByteWriter.h"

#include <cstring>

namespace n4sdk {

void ByteWriter::u16(uint16_t value) {
  u8(static_cast<uint8_t>(value >> 8));
  u8(static_cast<uint8_t>(value));
}

void ByteWriter::u32(uint32_t value) {
  u16(static_cast<uint16_t>(value >> 16));
  u16(static_cast<uint16_t>(value));
}

void ByteWriter::f64(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  u32(static_cast<uint32_t>(bits >> 32));
  u32(static_cast<uint32_t>(bits));
}

}  // namespace n4sdk
