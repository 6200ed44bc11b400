/*
 * Keeps a proxy handshake as one step that moves only along next_step's table, and judges the
 * proxy's replies against that step. configure() and set_target() must come first, since opening()
 * and request() build their bytes from the stored type, credentials and target. After each read,
 * the handler asks wanted() how many peeked bytes to take, passes them to take(), and calls
 * judge(). A complete verdict's event then goes back through apply(), which moves the step and
 * empties the reply buffer for the next reply. describe(), step_name() and event_name() only turn
 * values into log text.
 */
#include "ProxyHandshake.h"

#include <string_view>

#include "HttpResponseHead.h"
#include "ProxyRequests.h"

namespace grabkit {

using Step = HandshakeStep;
using Event = HandshakeEvent;
using Failure = HandshakeFailure;

std::optional<Step> next_step(Step from, Event event) {
  // Most events are legal from exactly one step; this returns the target only when `from` is that
  // step.
  const auto only = [from](Step when, Step to) -> std::optional<Step> {
    if (from == when) return to;
    return std::nullopt;
  };
  switch (event) {
    case Event::kConnect:
      return only(Step::kIdle, Step::kConnecting);
    case Event::kOpenDirect:
      return only(Step::kConnecting, Step::kThrough);
    case Event::kOfferMethods:
      return only(Step::kConnecting, Step::kAwaitingMethod);
    case Event::kSendCredentials:
      return only(Step::kAwaitingMethod, Step::kAwaitingAuth);
    case Event::kRequestConnect:
      // Straight after the connection (HTTP, SOCKS4), or after SOCKS5's method
      // choice or authentication.
      if (from == Step::kConnecting || from == Step::kAwaitingMethod || from == Step::kAwaitingAuth) {
        return Step::kAwaitingConnect;
      }
      return std::nullopt;
    case Event::kGranted:
      return only(Step::kAwaitingConnect, Step::kThrough);
    // A failure is accepted from any step with a socket still in the handshake. It is refused from
    // idle, from through (the socket belongs to the next handler) and from failed, so fail()
    // closes a socket only once.
    case Event::kFail:
      if (from == Step::kIdle || from == Step::kThrough || from == Step::kFailed) return std::nullopt;
      return Step::kFailed;
  }
  // Reached only for an enum value outside the listed ones.
  return std::nullopt;
}

const char* step_name(Step step) {
  switch (step) {
    case Step::kIdle: return "idle";
    case Step::kConnecting: return "connecting";
    case Step::kAwaitingMethod: return "awaiting method";
    case Step::kAwaitingAuth: return "awaiting authentication";
    case Step::kAwaitingConnect: return "awaiting connect";
    case Step::kThrough: return "through";
    case Step::kFailed: return "failed";
  }
  return "?";
}

const char* event_name(Event event) {
  switch (event) {
    case Event::kConnect: return "connect";
    case Event::kOpenDirect: return "open direct";
    case Event::kOfferMethods: return "offer methods";
    case Event::kSendCredentials: return "send credentials";
    case Event::kRequestConnect: return "request connect";
    case Event::kGranted: return "granted";
    case Event::kFail: return "fail";
  }
  return "?";
}

std::string describe(Failure failure, int detail) {
  // Formatted once up front; only the failures whose text carries a number use it.
  const std::string n = std::to_string(detail);
  switch (failure) {
    case Failure::kNone: return "no failure";
    case Failure::kConnectFailed: return "connect error " + n;
    case Failure::kConnectTimedOut: return "connect not completed in " + n + " ms";
    case Failure::kSendFailed: return "<Proxy_T<T>::handle_output error!";
    case Failure::kReadFailed: return "<Proxy_T<T>::handle_input> ret < 0";
    case Failure::kReplyTooLong:
      // The limit is written into the text, for example "no whole reply in 1024 bytes".
      return "<Proxy_T<T>::handle_input> no whole reply in " + std::to_string(kMaxProxyReplyBytes) + " bytes";
    case Failure::kSocks4Version: return "sock4 return VN != 0";
    case Failure::kSocks4Refused: return "sock4 return CD != 90, = " + n;
    case Failure::kSocks5Version: return "<<Proxy_T<T>::handle_input>sock5 method reply version " + n;
    case Failure::kSocks5NoAcceptableMethod: return "<<Proxy_T<T>::handle_input>sock5 no acceptable method";
    case Failure::kSocks5AuthRefused: return "<<Proxy_T<T>::handle_input>sock5 identify error";
    case Failure::kSocks5ConnectRefused: return "<<Proxy_T<T>::handle_input>sock5 connect error";
    case Failure::kSocks5AddressType: return "<<Proxy_T<T>::handle_input>sock5 reply address type " + n;
    case Failure::kHttpStatusLine: return "<<Proxy_T<T>::handle_input> httpconnection status line unreadable";
    case Failure::kHttpRefused: return "<<Proxy_T<T>::handle_input> httpconnection refused with " + n;
    case Failure::kRaceOver: return "<Proxy_T<T>> the race is over: connection closed";
  }
  return "?";
}

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// Read as unsigned so bytes 0x80-0xFF compare as 128-255 and not as negative chars.
unsigned byte_at(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// wait() is an incomplete verdict; go() is complete with the next event; refuse() is complete with
// kFail and the reason.
ReplyVerdict wait() { return ReplyVerdict{}; }
ReplyVerdict go(Event event) { return ReplyVerdict{true, event, Failure::kNone, 0}; }
ReplyVerdict refuse(Failure failure, int detail = 0) { return ReplyVerdict{true, Event::kFail, failure, detail}; }

}  // namespace

void ProxyHandshake::configure(int type, std::string user, std::string password) {
  type_ = type;
  user_ = std::move(user);
  password_ = std::move(password);
}

void ProxyHandshake::set_target(uint32_t address, uint16_t port) {
  address_ = address;
  port_ = port;
}

bool ProxyHandshake::apply(Event event) {
  const std::optional<Step> to = next_step(step_, event);
  if (!to) return false;
  step_ = *to;
  // Each step awaits a fresh reply, so the old one is dropped; after the SOCKS5 method reply 05
  // 02, the authentication reply starts again at index 0.
  reply_.clear();
  return true;
}

Event ProxyHandshake::opening() const {
  // Any type other than these three, kProxyNone included, opens direct with nothing to send.
  if (type_ == kProxySocks5) return Event::kOfferMethods;
  if (type_ == kProxyHttp || type_ == kProxySocks4) return Event::kRequestConnect;
  return Event::kOpenDirect;
}

std::optional<std::string> ProxyHandshake::request(Event event) const {
  switch (event) {
    case Event::kOfferMethods:
      return socks5_greeting(credentials());
    case Event::kSendCredentials:
      return socks5_credentials(user_, password_);
    case Event::kRequestConnect:
      if (type_ == kProxySocks4) return socks4_connect_request(address_, port_);
      if (type_ == kProxySocks5) return socks5_connect_request(address_, port_);
      if (type_ == kProxyHttp) return http_connect_request(address_, port_, credentials(), user_, password_);
      // Without a proxy type there is no CONNECT request to build.
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The whole SOCKS5 CONNECT reply: VER REP RSV ATYP, the bound address by its
// type, two bytes of port. Until ATYP (and a name's length) is in, what is
// needed to learn it.
std::size_t ProxyHandshake::socks5_reply_size() const {
  // Example sizes: ATYP 1 gives 10 bytes; ATYP 3 with a name length of 11 gives 4+1+11+2 = 18;
  // ATYP 4 gives 22. An unknown type asks for 5, and judge_socks5_connect refuses it once 4 bytes
  // are in.
  if (reply_.size() < 5) return 5;
  switch (byte_at(reply_, 3)) {
    case 1: return 4 + 4 + 2;
    case 3: return 4 + 1 + byte_at(reply_, 4) + 2;
    case 4: return 4 + 16 + 2;
    default: return 5;
  }
}

std::size_t ProxyHandshake::wanted(const char* peeked, std::size_t size) const {
  std::size_t reply_bytes = 0;
  switch (step_) {
    case Step::kAwaitingMethod:
    case Step::kAwaitingAuth:
      // The SOCKS5 method reply and the authentication reply are each two bytes.
      reply_bytes = 2;
      break;
    case Step::kAwaitingConnect:
      if (type_ == kProxySocks4) {
        reply_bytes = 8;
      } else if (type_ == kProxySocks5) {
        reply_bytes = socks5_reply_size();
      } else if (type_ == kProxyHttp) {
        // How far the reply may still grow before kMaxProxyReplyBytes; handle_input never peeks
        // more than this, so reply_ stays within the limit.
        const std::size_t room = kMaxProxyReplyBytes - reply_.size();
        // The last up to three bytes already held are kept, so a "\r\n\r\n" split across reads is
        // still found. If reply_ ends in "\r\n\r" and "\nHTTP" is peeked, the end is found at 0
        // and 0+4-3 = 1 byte is taken.
        const std::size_t kept = reply_.size() < 3 ? reply_.size() : 3;
        std::string window = reply_.substr(reply_.size() - kept);
        window.append(peeked, size < room ? size : room);
        const std::size_t end = window.find(kHeaderEnd);
        if (end != std::string::npos) return end + kHeaderEnd.size() - kept;
        // No header end yet: every peeked byte that fits in the room belongs to the reply.
        return window.size() - kept;
      }
      break;
    default:
      // Steps awaiting no reply want nothing; handle_input treats 0 as a failed read.
      return 0;
  }
  // Only the bytes still missing, capped by what was peeked: a SOCKS4 reply with 3 bytes held and
  // 10 peeked takes 5.
  const std::size_t missing = reply_bytes > reply_.size() ? reply_bytes - reply_.size() : 0;
  return size < missing ? size : missing;
}

ReplyVerdict ProxyHandshake::judge() const {
  switch (step_) {
    case Step::kAwaitingMethod:
      return judge_socks5_method();
    case Step::kAwaitingAuth:
      return judge_socks5_auth();
    case Step::kAwaitingConnect:
      if (type_ == kProxySocks4) return judge_socks4();
      if (type_ == kProxySocks5) return judge_socks5_connect();
      if (type_ == kProxyHttp) return judge_http();
      // A connect step with no proxy type never completes on its own.
      return wait();
    default:
      return wait();
  }
}

ReplyVerdict ProxyHandshake::judge_socks4() const {
  if (reply_.size() < 8) return wait();
  // A VN other than 0 is refused; only CD 90 grants. The refused CD is logged as a signed byte, so
  // 0xC8 shows as -56.
  if (reply_[0] != 0) return refuse(Failure::kSocks4Version, static_cast<int>(byte_at(reply_, 0)));
  if (byte_at(reply_, 1) != 90) return refuse(Failure::kSocks4Refused, static_cast<signed char>(reply_[1]));
  return go(Event::kGranted);
}

ReplyVerdict ProxyHandshake::judge_socks5_method() const {
  if (reply_.size() < 2) return wait();
  if (byte_at(reply_, 0) != 5) return refuse(Failure::kSocks5Version, static_cast<int>(byte_at(reply_, 0)));
  const unsigned method = byte_at(reply_, 1);
  // 0xff is refused at once; the version is checked before the method.
  if (method == 0xff) return refuse(Failure::kSocks5NoAcceptableMethod);
  // 02 asks for user name and password; with any other choice the CONNECT
  // request follows at once (and a password the proxy did not ask for stays here).
  return go(method == 2 ? Event::kSendCredentials : Event::kRequestConnect);
}

ReplyVerdict ProxyHandshake::judge_socks5_auth() const {
  if (reply_.size() < 2) return wait();
  // Only version 1 with status 0 lets the CONNECT request follow.
  if (byte_at(reply_, 0) != 1 || byte_at(reply_, 1) != 0) return refuse(Failure::kSocks5AuthRefused);
  return go(Event::kRequestConnect);
}

ReplyVerdict ProxyHandshake::judge_socks5_connect() const {
  // VER and REP are checked as soon as two bytes are in, so a refusal does not wait for the bound
  // address. The detail is VER when that is wrong, else REP.
  if (reply_.size() < 2) return wait();
  if (byte_at(reply_, 0) != 5) return refuse(Failure::kSocks5ConnectRefused, static_cast<int>(byte_at(reply_, 0)));
  if (byte_at(reply_, 1) != 0) return refuse(Failure::kSocks5ConnectRefused, static_cast<int>(byte_at(reply_, 1)));
  if (reply_.size() < 4) return wait();
  const unsigned type = byte_at(reply_, 3);
  if (type != 1 && type != 3 && type != 4) return refuse(Failure::kSocks5AddressType, static_cast<int>(type));
  // The whole reply, bound address included, is read before granting, so none of it is left on the
  // socket for the next handler.
  if (reply_.size() < socks5_reply_size()) return wait();
  return go(Event::kGranted);
}

ReplyVerdict ProxyHandshake::judge_http() const {
  const std::size_t end = reply_.find(kHeaderEnd);
  if (end == std::string::npos) {
    // The reply cannot grow past the limit through wanted(), so this fires at exactly
    // kMaxProxyReplyBytes bytes with no blank line.
    return reply_.size() >= kMaxProxyReplyBytes ? refuse(Failure::kReplyTooLong) : wait();
  }
  // Only the text up to the first CRLF is parsed; the header lines after it are ignored.
  const std::string_view line = std::string_view(reply_).substr(0, reply_.find("\r\n"));
  HttpResponseHead head;
  if (!parse_status_line(line, &head)) return refuse(Failure::kHttpStatusLine);
  // Any 2xx opens the tunnel; for example, 407 is refused with detail 407.
  if (head.status < 200 || head.status > 299) return refuse(Failure::kHttpRefused, head.status);
  return go(Event::kGranted);
}

}  // namespace grabkit
