// A proxy's replies straight from the peer, in pieces of any size: the handshake
// never takes more than it is offered, never holds more than its limit, never
// takes a byte past a reply it accepted, and only ever asks for steps its table
// allows. The first byte picks the proxy, the second the size of the pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ProxyHandshake.h"

namespace {

using grabkit::HandshakeEvent;

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int types[] = {grabkit::kProxyHttp, grabkit::kProxySocks4, grabkit::kProxySocks5, grabkit::kProxySocks5};
  const int pick = data[0] % 4;
  grabkit::ProxyHandshake handshake;
  handshake.configure(types[pick], pick == 3 || data[0] & 0x80 ? "user" : "", "password");
  handshake.set_target(0x7f000001, 8080);
  check(handshake.apply(HandshakeEvent::kConnect));
  const HandshakeEvent opening = handshake.opening();
  check(handshake.request(opening).has_value());
  check(handshake.apply(opening));

  const std::size_t piece = data[1] == 0 ? 1 : data[1];
  const char* bytes = reinterpret_cast<const char*>(data) + 2;
  std::size_t left = size - 2;
  while (left > 0) {
    const std::size_t offered = left < piece ? left : piece;
    const std::size_t wanted = handshake.wanted(bytes, offered);
    check(wanted <= offered);
    if (wanted == 0) break;
    handshake.take(bytes, wanted);
    bytes += wanted;
    left -= wanted;
    check(handshake.reply_size() <= grabkit::kMaxProxyReplyBytes);
    const grabkit::ReplyVerdict verdict = handshake.judge();
    if (!verdict.complete) continue;
    if (verdict.event == HandshakeEvent::kFail) {
      check(verdict.failure != grabkit::HandshakeFailure::kNone);
      break;
    }
    if (verdict.event != HandshakeEvent::kGranted) check(handshake.request(verdict.event).has_value());
    check(handshake.apply(verdict.event));
    if (verdict.event == HandshakeEvent::kGranted) {
      // Through: nothing more belongs to the handshake.
      check(handshake.wanted(bytes, left) == 0);
      break;
    }
  }
  return 0;
}
