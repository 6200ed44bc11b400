// TCP options of the download socket. Requests go out at once (no Nagle), and
// what arrives is acknowledged at once: a peer that writes with Nagle's
// algorithm on (a relaying proxy) holds the short tail of every answer until
// the rest is acknowledged, and would wait out our delayed ACK on every chunk.
// Linux leaves quick-ACK mode again by itself, so it is asked for after every
// read. Each call is one setsockopt on the calling thread; false when it fails.
#pragma once

namespace grabkit {

bool send_without_delay(int fd);   // TCP_NODELAY
bool acknowledge_at_once(int fd);  // TCP_QUICKACK

}  // namespace grabkit
