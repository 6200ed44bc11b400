// The requests a client sends to an HTTP, SOCKS4 or SOCKS5 proxy, as pure byte
// building, so that tests compare bytes. Addresses are IPv4 in host order;
// every field goes out in network order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace grabkit {

// RFC 1929 carries each of user name and password behind one length byte.
constexpr std::size_t kMaxSocks5CredentialBytes = 255;

// Standard Base64 (RFC 4648), padded, on one line.
std::string base64(const std::string& raw);

// "a.b.c.d".
std::string dotted_ipv4(uint32_t address);

// 04 01, port, address, 00 (an empty user id).
std::string socks4_connect_request(uint32_t address, uint16_t port);

// 05 01 and the one method offered: 02 (user name and password) with
// credentials, else 00 (none).
std::string socks5_greeting(bool credentials);

// 01, the user name and the password, each behind its length byte; nothing when
// either is longer than kMaxSocks5CredentialBytes.
std::optional<std::string> socks5_credentials(const std::string& user, const std::string& password);

// 05 01 00 01, address, port.
std::string socks5_connect_request(uint32_t address, uint16_t port);

// "CONNECT a.b.c.d:port HTTP/1.1", its Host line and, with credentials, the
// Basic credentials of "user:password" in a Proxy-Authorization line and an
// Authorization line; ends with the empty line.
std::string http_connect_request(uint32_t address, uint16_t port, bool credentials, const std::string& user,
                                 const std::string& password);

}  // namespace grabkit
