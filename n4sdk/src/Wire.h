// Constants of the wire protocol (see PROTOCOL.md beside this folder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace n4sdk::wire {

constexpr uint16_t kVersion = 1;
constexpr std::string_view kHelloMagic = "N4SD";

// A frame is a 4-byte length (of the type byte and the payload), the type, the payload.
constexpr size_t kFrameHeaderSize = 4;
constexpr size_t kMaxPayload = 16u << 20;

enum FrameType : uint8_t {
  kHello = 0x01,    // client -> server: magic, version
  kWelcome = 0x02,  // server -> client: version, online count
  kStatus = 0x03,   // server -> client: online count
  kPing = 0x04,     // either way: sequence number
  kPong = 0x05,     // the answer to a ping: its sequence number
  kMessage = 0x10,  // either way: one encoded message
};

// Message item value types.
enum ItemType : uint8_t {
  kItemInt = 1,   // 4 bytes, signed
  kItemText = 2,  // bytes
  kItemRaw = 3,   // bytes
};

constexpr uint8_t kMessageVersion = 1;
constexpr uint8_t kTableVersion = 1;
constexpr size_t kMaxFields = 65535;
constexpr size_t kMaxTag = 65535;

}  // namespace n4sdk::wire
