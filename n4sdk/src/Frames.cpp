/*
 * Builds and parses frames laid out as a 4-byte big-endian length counting the type byte and the
 * payload, then the type byte, then the payload. isValidHeader fixes the payload size of each
 * control frame, and each reader also requires the payload to be used up exactly, so extra bytes
 * make it fail.
 */
#include "Frames.h"

#include "ByteReader.h"
#include "ByteWriter.h"
#include "Wire.h"

namespace n4sdk::frames {

bool isValidHeader(uint8_t type, size_t payloadSize) {
  switch (type) {
    case wire::kHello:
      // A hello carries the magic bytes and a 2-byte version; a welcome carries the 2-byte version
      // and a 4-byte online count.
      return payloadSize == wire::kHelloMagic.size() + 2;
    case wire::kWelcome:
      return payloadSize == 6;
    case wire::kStatus:
    case wire::kPing:
    case wire::kPong:
      return payloadSize == 4;
    case wire::kMessage:
      return payloadSize <= wire::kMaxPayload;
    default:
      return false;
  }
}

std::string frame(uint8_t type, std::string_view payload) {
  std::string out;
  out.reserve(wire::kFrameHeaderSize + 1 + payload.size());
  ByteWriter writer(&out);
  // Plus one for the type byte: a ping, with its 4-byte payload, gets the length 5 and takes 9
  // bytes in all.
  writer.u32(static_cast<uint32_t>(payload.size() + 1));
  writer.u8(type);
  writer.bytes(payload);
  return out;
}

std::string hello() {
  std::string payload;
  ByteWriter writer(&payload);
  writer.bytes(wire::kHelloMagic);
  writer.u16(wire::kVersion);
  return frame(wire::kHello, payload);
}

std::string welcome(int32_t onlineCount) {
  std::string payload;
  ByteWriter writer(&payload);
  writer.u16(wire::kVersion);
  writer.i32(onlineCount);
  return frame(wire::kWelcome, payload);
}

namespace {

std::string fourBytes(uint8_t type, uint32_t value) {
  std::string payload;
  ByteWriter(&payload).u32(value);
  return frame(type, payload);
}

}  // namespace

std::string status(int32_t onlineCount) { return fourBytes(wire::kStatus, static_cast<uint32_t>(onlineCount)); }
std::string ping(uint32_t sequence) { return fourBytes(wire::kPing, sequence); }
std::string pong(uint32_t sequence) { return fourBytes(wire::kPong, sequence); }

std::string message(std::string_view encoded) {
  // An oversize body gives an empty string, which Connection::Send turns into -1.
  if (encoded.size() > wire::kMaxPayload) return {};
  return frame(wire::kMessage, encoded);
}

bool readHello(std::string_view payload) {
  ByteReader reader(payload);
  std::string_view magic;
  uint16_t version = 0;
  // Both the magic and the version must match exactly; a peer with any other version is refused at
  // the greeting.
  return reader.bytes(wire::kHelloMagic.size(), &magic) && magic == wire::kHelloMagic &&
         reader.u16(&version) && version == wire::kVersion && reader.atEnd();
}

bool readWelcome(std::string_view payload, int32_t* onlineCount) {
  ByteReader reader(payload);
  uint16_t version = 0;
  return reader.u16(&version) && version == wire::kVersion && reader.i32(onlineCount) && reader.atEnd();
}

bool readStatus(std::string_view payload, int32_t* onlineCount) {
  ByteReader reader(payload);
  return reader.i32(onlineCount) && reader.atEnd();
}

bool readSequence(std::string_view payload, uint32_t* sequence) {
  ByteReader reader(payload);
  return reader.u32(sequence) && reader.atEnd();
}

}  // namespace n4sdk::frames
