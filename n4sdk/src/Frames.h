// Building and reading single frames (pure functions, so tests compare bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace n4sdk::frames {

// Whether a frame of this type may carry a payload of this size.
bool isValidHeader(uint8_t type, size_t payloadSize);

std::string frame(uint8_t type, std::string_view payload);
std::string hello();
std::string welcome(int32_t onlineCount);
std::string status(int32_t onlineCount);
std::string ping(uint32_t sequence);
std::string pong(uint32_t sequence);
// Empty when the message does not fit in one frame.
std::string message(std::string_view encoded);

bool readHello(std::string_view payload);
bool readWelcome(std::string_view payload, int32_t* onlineCount);
bool readStatus(std::string_view payload, int32_t* onlineCount);
bool readSequence(std::string_view payload, uint32_t* sequence);

}  // namespace n4sdk::frames
