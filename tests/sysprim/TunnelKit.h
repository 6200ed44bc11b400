// Helpers for the proxy tunnel tests: protocol bytes, a check that a tunnel
// reaches the echo behind the proxy, and the process's open descriptors.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <initializer_list>
#include <set>
#include <string>

namespace sysprim_test {

// Generous: a proxy session ends within this once the client is done.
constexpr int kSessionLimitMs = 20000;

// What the echo tests send through a tunnel.
extern const std::string kPing;

std::string Bytes(std::initializer_list<int> values);
// Two bytes, network order.
std::string PortBytes(uint16_t port);

// Sends kPing on the socket, expects it back, then closes the socket.
::testing::AssertionResult EchoesThrough(int fd);

std::set<int> OpenFds();

}  // namespace sysprim_test
