// The bytes of one message: a version byte, the kind, then tagged items to the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace n4sdk {

struct WireItem {
  uint16_t tag = 0;
  uint8_t type = 0;    // wire::ItemType
  int32_t number = 0;  // kItemInt
  std::string bytes;   // kItemText, kItemRaw
};

struct WireMessage {
  int32_t kind = 0;
  std::vector<WireItem> items;  // each tag once
};

std::string encodeMessage(const WireMessage& message);
// False for anything but one whole well-formed message (unknown version or item
// type, an int item not 4 bytes long, a repeated tag, a length past the end).
bool decodeMessage(std::string_view bytes, WireMessage* out);

}  // namespace n4sdk
