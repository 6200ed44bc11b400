// TCP tunnels through a proxy: each helper connects to the proxy, asks it for a
// connection to the destination and hands back the socket, ready for the
// caller's own protocol (the caller closes it). Every wait for the proxy lasts at
// most 5 s; the connect to the proxy is bounded by the system alone.
//
// Host texts: one that begins with an ASCII letter is a name; anything else must
// be a dotted IPv4 address of at most 15 characters. Ports are in host order. A
// user name may be null (no authentication); the password is read only with a
// user name. A failure closes whatever socket the attempt made.
#pragma once

#include <stdint.h>

#include "SysprimApi.h"

// What the helpers and Socks5Udp return on failure (exactly one code each).
enum SysprimProxyCode {
  // The proxy host: its name has no IPv4 address, its address text is not a
  // dotted IPv4 address, or the socket cannot be made or connected.
  PROXY_HOST_UNREACHABLE = -106,

  HTTP_CREDENTIALS_REFUSED = -301,  // user name or password over 255 characters, or CR/LF in the user name
  HTTP_REQUEST_NOT_SENT = -302,     // not sent whole, or CR/LF in the destination host
  HTTP_ANSWER_NOT_RECEIVED = -303,  // failed, closed, or 1024 bytes without the end of the header
  HTTP_STATUS_NOT_2XX = -304,       // the status line does not parse or is not 2xx

  SOCKS4_BAD_DESTINATION = -401,  // address text that does not parse, or a name over 255 bytes
  SOCKS4_REQUEST_NOT_SENT = -402,
  SOCKS4_ANSWER_SHORT = -403,  // fewer than 8 answer bytes
  SOCKS4_NOT_GRANTED = -404,

  SOCKS5_GREETING_NOT_SENT = -501,
  SOCKS5_METHOD_SHORT = -502,
  SOCKS5_METHOD_REFUSED = -503,  // not version 5, or not the method offered
  SOCKS5_CREDENTIALS_TOO_LONG = -504,
  SOCKS5_CREDENTIALS_NOT_SENT = -505,
  SOCKS5_AUTH_SHORT = -506,
  SOCKS5_AUTH_REFUSED = -507,
  SOCKS5_BAD_REQUEST = -508,  // unknown command, address text that does not parse, or a name over 255
  SOCKS5_REQUEST_NOT_SENT = -509,
  SOCKS5_REPLY_SHORT = -510,
  SOCKS5_REPLY_REFUSED = -511,  // not version 5, status or reserved byte not 0, or not an IPv4 address

  UDP_SOCKET_FAILED = -512,    // the UDP socket cannot be made, bound, read back or aimed at the relay
  UDP_TOO_LONG = -513,         // more than 65525 bytes to send, or a received fragment
  UDP_SEND_FAILED = -514,
  UDP_RECEIVE_FAILED = -515,   // nothing within 5 s, a failed receive, or shorter than the header
  UDP_RESERVED_NOT_ZERO = -516,
  UDP_BUFFER_TOO_SMALL = -517,  // the datagram waits for a call with a larger buffer
  UDP_NOT_IPV4 = -518,          // the destination given, or the address type received
};

#ifdef __cplusplus
extern "C" {
#endif

// SOCKS4, and SOCKS4a for a destination name. A socket (0 or more) or a code.
SYSPRIM_API int socks4_connect(const char* proxyHost, uint16_t proxyPort, const char* host, uint16_t port);
// SOCKS5 (RFC 1928) with user name and password (RFC 1929) when `user` is not
// null, even when it is empty.
SYSPRIM_API int socks5_tcp_connect(const char* proxyHost, uint16_t proxyPort, const char* host, uint16_t port,
                                   const char* user, const char* password);
// HTTP CONNECT, with Basic authorisation when `user` is not null. Bytes that the
// proxy sends after its answer header stay in the socket for the caller.
SYSPRIM_API int http_connect(const char* proxyHost, uint16_t proxyPort, const char* host, uint16_t port,
                             const char* user, const char* password);

#ifdef __cplusplus
}
#endif
