// The pure parts of the proxy handshakes: Base64 for Basic credentials, and every
// (step, event) cell of the handshake's table.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "ProxyHandshake.h"
#include "ProxyRequests.h"

namespace {

using grabkit::HandshakeEvent;
using grabkit::HandshakeStep;

// Each pair is an input and its expected Base64 text; inputs of length 0 to 6 give every padding
// case: no, two or one '='.
TEST(Base64, StandardVectorsOnOneLine) {
  // The last input is built with an explicit length of 3 so that its trailing zero byte stays in
  // the string instead of ending it.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  // Streaming the input into the assertion names the failing vector in the message.
  for (const auto& v : vectors) EXPECT_EQ(grabkit::base64(v.first), v.second) << v.first;
  // Long input: no line breaks (a MIME encoder would add them every 76 characters).
  const std::string long_text = grabkit::base64(std::string(600, 'x'));
  // 600 bytes are 200 groups of three, each becoming four characters: 800, with no padding.
  EXPECT_EQ(long_text.size(), 800u);
  EXPECT_EQ(long_text.find_first_of("\r\n"), std::string::npos);
}

// The result holds a leading 1, then each field behind a single byte giving its length.
TEST(Socks5Credentials, OneLengthByteEach) {
  EXPECT_EQ(grabkit::socks5_credentials("u", "p"), std::string("\x01\x01u\x01p", 5));
  // 255 is the longest length one byte can hold: 1 + 1 + 255 + 1 + 0 = 258 bytes.
  EXPECT_EQ(grabkit::socks5_credentials(std::string(255, 'u'), "")->size(), 258u);
  // A 256-byte field cannot be framed, so an empty result is expected rather than a truncated one.
  EXPECT_FALSE(grabkit::socks5_credentials(std::string(256, 'u'), "p"));
  EXPECT_FALSE(grabkit::socks5_credentials("u", std::string(256, 'p')));
}

// All 7 × 7 = 49 pairs are checked, so any transition missing from the map must be refused.
TEST(ProxyHandshake, EveryCellOfTheTable) {
  const HandshakeStep steps[] = {HandshakeStep::kIdle,          HandshakeStep::kConnecting,
                                 HandshakeStep::kAwaitingMethod, HandshakeStep::kAwaitingAuth,
                                 HandshakeStep::kAwaitingConnect, HandshakeStep::kThrough,
                                 HandshakeStep::kFailed};
  const HandshakeEvent events[] = {HandshakeEvent::kConnect,        HandshakeEvent::kOpenDirect,
                                   HandshakeEvent::kOfferMethods,   HandshakeEvent::kSendCredentials,
                                   HandshakeEvent::kRequestConnect, HandshakeEvent::kGranted,
                                   HandshakeEvent::kFail};
  std::map<std::pair<HandshakeStep, HandshakeEvent>, HandshakeStep> cells = {
      {{HandshakeStep::kIdle, HandshakeEvent::kConnect}, HandshakeStep::kConnecting},
      {{HandshakeStep::kConnecting, HandshakeEvent::kOpenDirect}, HandshakeStep::kThrough},
      {{HandshakeStep::kConnecting, HandshakeEvent::kOfferMethods}, HandshakeStep::kAwaitingMethod},
      {{HandshakeStep::kConnecting, HandshakeEvent::kRequestConnect}, HandshakeStep::kAwaitingConnect},
      {{HandshakeStep::kAwaitingMethod, HandshakeEvent::kSendCredentials}, HandshakeStep::kAwaitingAuth},
      {{HandshakeStep::kAwaitingMethod, HandshakeEvent::kRequestConnect}, HandshakeStep::kAwaitingConnect},
      {{HandshakeStep::kAwaitingAuth, HandshakeEvent::kRequestConnect}, HandshakeStep::kAwaitingConnect},
      {{HandshakeStep::kAwaitingConnect, HandshakeEvent::kGranted}, HandshakeStep::kThrough},
  };
  for (HandshakeStep s : {HandshakeStep::kConnecting, HandshakeStep::kAwaitingMethod, HandshakeStep::kAwaitingAuth,
                          HandshakeStep::kAwaitingConnect}) {
    // Failing is legal only mid-handshake; idle, through and failed have no fail transition.
    cells[{s, HandshakeEvent::kFail}] = HandshakeStep::kFailed;
  }
  for (HandshakeStep from : steps) {
    for (HandshakeEvent event : events) {
      // find is used instead of operator[] so a missing cell is not inserted as a default step.
      const auto want = cells.find({from, event});
      const std::optional<HandshakeStep> got = grabkit::next_step(from, event);
      // Step names are compared instead of raw values, and "nothing" stands for no step, so a
      // failure shows which cell differs.
      EXPECT_EQ(got ? grabkit::step_name(*got) : "nothing",
                std::string(want == cells.end() ? "nothing" : grabkit::step_name(want->second)))
          << grabkit::step_name(from) << " + " << grabkit::event_name(event);
    }
  }
}

}  // namespace
