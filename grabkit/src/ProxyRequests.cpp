/*
 * Builds the bytes sent to HTTP, SOCKS4 and SOCKS5 proxies from a host-order IPv4 address, a port
 * and credentials. Two small helpers write integers in network order. base64() supplies the Basic
 * credentials of the HTTP CONNECT request.
 */
#include "ProxyRequests.h"

namespace grabkit {
namespace {

// High byte first: port 8080 (0x1F90) goes out as 1F 90.
void append_u16(std::string* out, uint16_t value) {
  out->push_back(static_cast<char>(value >> 8));
  out->push_back(static_cast<char>(value & 0xff));
}

// Most significant byte first, so 0x0A000005 goes out as 0A 00 00 05.
void append_u32(std::string* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((value >> shift) & 0xff));
}

}  // namespace

std::string base64(const std::string& raw) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact output size, four characters per started group of three bytes: 5 bytes give 8
  // characters.
  out.reserve((raw.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each full 3-byte group becomes 24 bits, cut into four 6-bit alphabet indexes.
  for (; i + 3 <= raw.size(); i += 3) {
    const uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(raw[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(raw[i + 1])) << 8 |
                           static_cast<unsigned char>(raw[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(group >> shift) & 0x3f]);
  }
  // One leftover byte yields two characters and "=="; two yield three characters and "=". For
  // example, "Ma" encodes as "TWE=".
  const std::size_t rest = raw.size() - i;
  if (rest > 0) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(raw[i])) << 16;
    if (rest == 2) group |= static_cast<uint32_t>(static_cast<unsigned char>(raw[i + 1])) << 8;
    out.push_back(kAlphabet[(group >> 18) & 0x3f]);
    out.push_back(kAlphabet[(group >> 12) & 0x3f]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3f] : '=');
    out.push_back('=');
  }
  return out;
}

std::string dotted_ipv4(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
         std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

std::string socks4_connect_request(uint32_t address, uint16_t port) {
  std::string out{'\x04', '\x01'};
  append_u16(&out, port);
  append_u32(&out, address);
  out.push_back('\0');
  return out;
}

std::string socks5_greeting(bool credentials) { return std::string{'\x05', '\x01', credentials ? '\x02' : '\x00'}; }

std::optional<std::string> socks5_credentials(const std::string& user, const std::string& password) {
  // Each length travels in one byte, so a longer user name or password cannot be encoded.
  if (user.size() > kMaxSocks5CredentialBytes || password.size() > kMaxSocks5CredentialBytes) return std::nullopt;
  std::string out{'\x01'};
  // The cast cannot truncate, because the sizes were checked against 255 above.
  out.push_back(static_cast<char>(user.size()));
  out += user;
  out.push_back(static_cast<char>(password.size()));
  out += password;
  return out;
}

std::string socks5_connect_request(uint32_t address, uint16_t port) {
  std::string out{'\x05', '\x01', '\x00', '\x01'};
  append_u32(&out, address);
  append_u16(&out, port);
  return out;
}

std::string http_connect_request(uint32_t address, uint16_t port, bool credentials, const std::string& user,
                                 const std::string& password) {
  const std::string target = dotted_ipv4(address) + ":" + std::to_string(port);
  std::string out = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
  if (credentials) {
    // One Basic value is written into both header lines.
    const std::string basic = base64(user + ":" + password);
    out += "Proxy-Authorization: Basic " + basic + "\r\n";
    out += "Authorization: Basic " + basic + "\r\n";
  }
  out += "\r\n";
  return out;
}

}  // namespace grabkit
