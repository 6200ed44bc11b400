// Internal: RFC 4648 Base64 (standard alphabet, "=" padding).
#pragma once

#include <stddef.h>

namespace ORVIK2 {

// Writes the encoding of `length` bytes and a terminator into `output`, which
// holds 4 * ceil(length / 3) + 1 bytes; returns the encoding's length.
size_t base64_encode(char* output, const unsigned char* data, size_t length);

}  // namespace ORVIK2
