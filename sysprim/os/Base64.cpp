/*
 * Encodes bytes as Base64 into a buffer the caller sizes: each full three-byte group becomes four
 * characters, and a one- or two-byte tail is padded with '='.
 */
#include "Base64.h"

namespace ORVIK2 {

size_t base64_encode(char* output, const unsigned char* data, size_t length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  char* out = output;
  size_t at = 0;
  for (; at + 3 <= length; at += 3) {
    const unsigned long group = (data[at] << 16) | (data[at + 1] << 8) | data[at + 2];
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = kAlphabet[(group >> 6) & 63];
    *out++ = kAlphabet[group & 63];
  }
  if (at < length) {
    // Length 5 leaves two tail bytes, giving three characters and one '='; length 4 leaves one,
    // giving two characters and "==".
    const bool two = at + 1 < length;
    const unsigned long group = (data[at] << 16) | (two ? data[at + 1] << 8 : 0);
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = two ? kAlphabet[(group >> 6) & 63] : '=';
    *out++ = '=';
  }
  *out = '\0';
  return static_cast<size_t>(out - output);
}

}  // namespace ORVIK2
