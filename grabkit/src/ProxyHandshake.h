// Where one candidate's proxy handshake stands, as one step that changes only by
// the table in next_step(), and the judging of the proxy's replies. Pure C++:
// the handler that owns the socket (Proxy_T) reads, sends and logs; this says
// what to send, how much of what arrived belongs to the reply, and what the
// reply means.
//
// Nothing after a reply is ever taken: wanted() tells the handler how many of
// the bytes it peeked at are the reply's, so whatever follows stays on the
// socket for the next owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace grabkit {

// Proxy type codes, as the race's proxy configuration gives them.
constexpr int kProxyHttp = 0;
constexpr int kProxySocks4 = 1;
constexpr int kProxySocks5 = 3;
constexpr int kProxyNone = 4;

// A reply must be judged within this many bytes.
constexpr std::size_t kMaxProxyReplyBytes = 1024;

enum class HandshakeStep {
  kIdle,             // settings stored; no connection yet
  kConnecting,       // the TCP connection (to the proxy, or straight to the server) is under way
  kAwaitingMethod,   // SOCKS5: the method offer is out, the proxy's choice awaited
  kAwaitingAuth,     // SOCKS5: user name and password are out
  kAwaitingConnect,  // the CONNECT request is out (HTTP, SOCKS4, SOCKS5)
  kThrough,          // the socket went to the next handler
  kFailed,           // dropped; its socket closed
};

enum class HandshakeEvent {
  kConnect,          // the connector starts the connection
  kOpenDirect,       // connected without a proxy: nothing to exchange
  kOfferMethods,     // connected to a SOCKS5 proxy: the greeting goes out
  kSendCredentials,  // the SOCKS5 proxy chose user name and password
  kRequestConnect,   // the CONNECT request goes out
  kGranted,          // the proxy's reply opens the tunnel
  kFail,
};

// The step after `event`, or nothing when the event does not apply in `from`.
std::optional<HandshakeStep> next_step(HandshakeStep from, HandshakeEvent event);

const char* step_name(HandshakeStep step);
const char* event_name(HandshakeEvent event);

// Why a candidate was dropped: each has its own log line.
enum class HandshakeFailure {
  kNone,
  kConnectFailed,          // detail: errno
  kConnectTimedOut,        // detail: the time-out in ms
  kSendFailed,             // detail: errno
  kReadFailed,             // the proxy closed, reset or the read failed
  kReplyTooLong,           // no whole reply within kMaxProxyReplyBytes
  kSocks4Version,          // detail: VN
  kSocks4Refused,          // detail: CD as a signed byte
  kSocks5Version,          // detail: VER of the method reply
  kSocks5NoAcceptableMethod,
  kSocks5AuthRefused,
  kSocks5ConnectRefused,   // detail: REP (or VER when that is wrong)
  kSocks5AddressType,      // detail: ATYP
  kHttpStatusLine,         // not "HTTP/1.x NNN ..."
  kHttpRefused,            // detail: the status code
  kRaceOver,               // the race was decided or stopped: nobody waits for this candidate
};

// The log text of a failure (without the line's prefix and end); kConnectFailed
// and kConnectTimedOut are worded by the handler, which knows the address.
std::string describe(HandshakeFailure failure, int detail);

// What the reply in hand says.
struct ReplyVerdict {
  bool complete = false;                               // false: more bytes are needed
  HandshakeEvent event = HandshakeEvent::kFail;        // when complete
  HandshakeFailure failure = HandshakeFailure::kNone;  // with kFail
  int detail = 0;
};

class ProxyHandshake {
 public:
  // kProxyHttp, kProxySocks4, kProxySocks5 or kProxyNone; credentials are sent when
  // the user name is not empty.
  void configure(int type, std::string user, std::string password);
  void set_target(uint32_t address, uint16_t port);

  int type() const { return type_; }
  bool credentials() const { return !user_.empty(); }
  HandshakeStep step() const { return step_; }

  // Applies `event` (the reply in hand is dropped with the step it belonged to);
  // false, and nothing changed, when it does not apply.
  bool apply(HandshakeEvent event);

  // The event that follows the TCP connection: kOpenDirect, kOfferMethods or
  // kRequestConnect.
  HandshakeEvent opening() const;
  // The bytes that go out with kOfferMethods, kSendCredentials or
  // kRequestConnect; nothing for another event, or for credentials that do not
  // fit the request.
  std::optional<std::string> request(HandshakeEvent event) const;

  // Of `size` bytes at `peeked` (what the socket holds now, not yet read), how
  // many belong to the awaited reply.
  std::size_t wanted(const char* peeked, std::size_t size) const;
  // Bytes of the reply, as read.
  void take(const char* data, std::size_t size) { reply_.append(data, size); }
  std::size_t reply_size() const { return reply_.size(); }
  ReplyVerdict judge() const;

 private:
  std::size_t socks5_reply_size() const;
  ReplyVerdict judge_socks4() const;
  ReplyVerdict judge_socks5_method() const;
  ReplyVerdict judge_socks5_auth() const;
  ReplyVerdict judge_socks5_connect() const;
  ReplyVerdict judge_http() const;

  int type_ = -1;
  std::string user_;
  std::string password_;
  uint32_t address_ = 0;
  uint16_t port_ = 0;
  HandshakeStep step_ = HandshakeStep::kIdle;
  std::string reply_;
};

}  // namespace grabkit
