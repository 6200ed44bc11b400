// Internal: the steps of a SOCKS5 exchange (RFC 1928, RFC 1929), shared by the
// TCP tunnel and the UDP association. Each returns its result or its own code.
#pragma once

#include <stdint.h>

namespace ORVIK2 {

enum Socks5Command : unsigned char { SOCKS5_CONNECT = 1, SOCKS5_UDP_ASSOCIATE = 3 };

// A socket to the proxy that has passed method selection and, with a user name
// (null: none), authentication; or a code.
int socks5_open(const char* proxyHost, uint16_t proxyPort, const char* user, const char* password);

int socks5_send_greeting(int fd, bool withCredentials);
int socks5_read_method(int fd, bool withCredentials);
int socks5_send_auth(int fd, const char* user, const char* password);
int socks5_read_auth(int fd);

// 1 or a code.
int socks5_send_request(int fd, const char* host, uint16_t port, unsigned char command);
// 1 or a code; the bound address and port, in network order, go to the outputs
// that are given.
int socks5_read_reply(int fd, uint32_t* address, uint16_t* port);

}  // namespace ORVIK2
