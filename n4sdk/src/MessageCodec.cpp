/*
 * Encodes and decodes the message layout: a version byte, the kind, then for each item its tag,
 * type, 32-bit length and value, until the bytes end. Decoding builds into a local message and
 * moves it into out only on full success, so out is untouched on any error.
 */
#include "MessageCodec.h"

#include <unordered_set>

#include "ByteReader.h"
#include "ByteWriter.h"
#include "Wire.h"

namespace n4sdk {

std::string encodeMessage(const WireMessage& message) {
  std::string out;
  ByteWriter writer(&out);
  writer.u8(wire::kMessageVersion);
  writer.i32(message.kind);
  for (const WireItem& item : message.items) {
    writer.u16(item.tag);
    writer.u8(item.type);
    // An int item is written with length 4, which decodeMessage requires when it reads the item
    // back.
    if (item.type == wire::kItemInt) {
      writer.u32(4);
      writer.i32(item.number);
    } else {
      writer.u32(static_cast<uint32_t>(item.bytes.size()));
      writer.bytes(item.bytes);
    }
  }
  return out;
}

bool decodeMessage(std::string_view bytes, WireMessage* out) {
  ByteReader reader(bytes);
  uint8_t version = 0;
  WireMessage message;
  if (!reader.u8(&version) || version != wire::kMessageVersion || !reader.i32(&message.kind)) return false;
  std::unordered_set<uint16_t> seen;
  while (!reader.atEnd()) {
    WireItem item;
    uint32_t length = 0;
    if (!reader.u16(&item.tag) || !reader.u8(&item.type) || !reader.u32(&length)) return false;
    // The set of seen tags rejects a second item with the same tag.
    if (!seen.insert(item.tag).second) return false;
    std::string_view value;
    // A length that runs past the end fails here, before anything is copied.
    if (!reader.bytes(length, &value)) return false;
    if (item.type == wire::kItemInt) {
      ByteReader number(value);
      if (!number.i32(&item.number) || !number.atEnd()) return false;
    } else if (item.type == wire::kItemText || item.type == wire::kItemRaw) {
      item.bytes.assign(value);
    } else {
      return false;
    }
    message.items.push_back(std::move(item));
  }
  *out = std::move(message);
  return true;
}

}  // namespace n4sdk
