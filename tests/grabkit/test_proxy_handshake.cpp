// The three proxy handshakes against a scripted proxy, through a race of one
// candidate: the bytes the client sends, which replies let the tunnel through
// (the socket then reaches the proxy's echo, and whatever followed the reply is
// still on it) and which fail the candidate (its socket closed, its own log
// line, and the race's time-out the only result).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "AceLog.h"
#include "FakeProxy.h"
#include "HttpSpeedTest.h"
#include "PollUntil.h"
#include "ProxyRequests.h"
#include "RaceConfigs.h"
#include "RaceRecorder.h"

using namespace proxytest;

namespace gktest {
namespace {

const char kTarget[] = "127.0.0.9";  // only ever named to the fake proxy, never connected to
constexpr int kTargetPort = 8080;
// The text every race reports when no candidate wins in time; refused handshakes have nothing else
// to show.
const char kTimeOut[] = "speedtest process timeout";

// Each int is cast to char, so values above 127 such as 200 and 0xff still fit in the string.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

const std::string kTargetBytes = bytes({127, 0, 0, 9});
// 0x1f90 is 8080, kTargetPort, in the big-endian order SOCKS uses.
const std::string kPortBytes = bytes({0x1f, 0x90});
// Version 4, command 1 (connect), port, address and a terminating zero. The user name is never
// sent, not even in the case that sets one.
const std::string kSocks4Request = bytes({4, 1}) + kPortBytes + kTargetBytes + bytes({0});
// Version byte 0 and code 90, the grant; the failure texts below show both bytes are checked.
const std::string kSocks4Granted = bytes({0, 90, 0, 0, 0, 0, 0, 0});
// SOCKS5 greeting: version 5, one method offered, method 0 (no authentication).
const std::string kOfferNone = bytes({5, 1, 0});
// The same greeting offering method 2, user name and password.
const std::string kOfferPassword = bytes({5, 1, 2});
// Version 5, connect, reserved byte, address type 1 (IPv4), then the address and the port.
const std::string kSocks5Request = bytes({5, 1, 0, 1}) + kTargetBytes + kPortBytes;
const std::string kSocks5Granted = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x04, 0x38});
const std::string kHttpRequest = "CONNECT 127.0.0.9:8080 HTTP/1.1\r\nHost: 127.0.0.9:8080\r\n\r\n";

// The user name and password exchange of RFC 1929: version 1, then each field preceded by a
// one-byte length. That byte is why 256 bytes are refused further down.
std::string credentials(const std::string& user, const std::string& password) {
  return bytes({1, static_cast<int>(user.size())}) + user + bytes({static_cast<int>(password.size())}) + password;
}

std::string http_request_with(const std::string& basic) {
  // Both headers carry the same Basic value, Proxy-Authorization first, and no other header is
  // added.
  return "CONNECT 127.0.0.9:8080 HTTP/1.1\r\nHost: 127.0.0.9:8080\r\nProxy-Authorization: Basic " + basic +
         "\r\nAuthorization: Basic " + basic + "\r\n\r\n";
}

struct HandshakeCase {
  const char* name;
  int type;
  std::string user, password;
  std::vector<ProxyStep> script;
  // Compared byte for byte, so any extra or reordered byte the client sends fails the case.
  std::string request;  // every byte the proxy got before the tunnel carried any
  bool through;
  std::string after_reply;  // through: what the proxy sent after its reply, first on the socket
  std::string failure;      // not through: the candidate's log line
};

void PrintTo(const HandshakeCase& c, std::ostream* out) { *out << c.name; }

// The client's request read, then `reply` (plus `after`), then the tunnel: an echo.
std::vector<ProxyStep> answer(const std::string& request, const std::string& reply, const std::string& after = "",
                              std::size_t piece = 0) {
  // When piece is above 0, send_bytes gets the piece size and 20; otherwise both are 0 and the
  // reply goes in one send. After that the proxy echoes.
  return {read_bytes(request.size()), send_bytes(reply + after, piece, piece > 0 ? 20 : 0), echo()};
}
std::vector<ProxyStep> refuse(const std::string& request, const std::string& reply) {
  // The proxy stalls instead of closing, so the candidate can only fail by reading the reply
  // itself, and its own log line proves which check fired.
  return {read_bytes(request.size()), send_bytes(reply), stall()};
}
std::vector<ProxyStep> http_answer(const std::string& reply, const std::string& after = "", std::size_t piece = 0) {
  // The HTTP forms read up to the end of the header rather than a fixed count, since the request
  // length varies with the credentials.
  return {read_header(), send_bytes(reply + after, piece, piece > 0 ? 20 : 0), echo()};
}
std::vector<ProxyStep> http_refuse(const std::string& reply) { return {read_header(), send_bytes(reply), stall()}; }
// SOCKS5 without authentication (the proxy choosing `method`) up to the CONNECT
// request, then these steps.
std::vector<ProxyStep> socks5_none(std::vector<ProxyStep> then, int method = 0) {
  // The proxy reads the 3-byte greeting, answers version 5 and the chosen method, then reads the
  // whole CONNECT request before running `then`.
  std::vector<ProxyStep> script = {read_bytes(3), send_bytes(bytes({5, method})),
                                   read_bytes(kSocks5Request.size())};
  script.insert(script.end(), then.begin(), then.end());
  return script;
}

std::vector<HandshakeCase> http_cases() {
  const std::string long_user(300, 'u'), long_password(300, 'p');
  const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
  // These cases pin down several details. An HTTP/1.0 reply with an extra header is accepted, and
  // bytes sent after it stay on the socket. A 200 that appears only in the reason phrase does not
  // count. A user of "0" is still sent. A header with no end within 1024 bytes fails, and so does
  // a close before any reply.
  return {
      {"HttpWithoutUser", 0, "", "", http_answer(ok), kHttpRequest, true, "", ""},
      {"HttpBasic", 0, "user", "pass", http_answer("HTTP/1.0 200 OK\r\nProxy-agent: fake\r\n\r\n", "early"),
       http_request_with("dXNlcjpwYXNz"), true, "early", ""},
      // No line breaks in the Base64 of long credentials, and no limit on them.
      // No line breaks in the Base64 of long credentials, and no limit on them.
      {"HttpLongCredentials", 0, long_user, long_password, http_answer(ok),
       http_request_with(grabkit::base64(long_user + ":" + long_password)), true, "", ""},
      {"HttpReplyInPieces", 0, "", "", http_answer(ok, "", 5), kHttpRequest, true, "", ""},
      {"HttpUserZeroIsAUser", 0, "0", "0", http_answer(ok), http_request_with("MDow"), true, "", ""},
      {"Http407", 0, "user", "wrong",
       http_refuse("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n"),
       http_request_with("dXNlcjp3cm9uZw=="), false, "", "httpconnection refused with 407"},
      {"Http200OnlyInTheReason", 0, "", "", http_refuse("HTTP/1.1 403 Forbidden 200\r\n\r\n"), kHttpRequest, false,
       "", "httpconnection refused with 403"},
      {"HttpStatusLineNotHttp", 0, "", "", http_refuse("SOCKS/1.0 200 OK\r\n\r\n"), kHttpRequest, false, "",
       "httpconnection status line unreadable"},
      {"HttpReplyWithoutEnd", 0, "", "", http_refuse("HTTP/1.1 200 OK\r\n" + std::string(1100, 'x')), kHttpRequest,
       false, "", "no whole reply in 1024 bytes"},
      {"HttpClosedWithoutReply", 0, "", "", {read_header(), close_connection()}, kHttpRequest, false, "",
       "<Proxy_T<T>::handle_input> ret < 0"},
  };
}

std::vector<HandshakeCase> socks4_cases() {
  // A reply split 3 + 5 with a pause must still be assembled. The code is read as a signed byte,
  // so 200 is reported as 200 - 256 = -56.
  return {
      {"Socks4", 1, "", "", answer(kSocks4Request, kSocks4Granted), kSocks4Request, true, "", ""},
      {"Socks4ReplyInThreeAndFive", 1, "", "",
       {read_bytes(9), send_bytes(kSocks4Granted.substr(0, 3)), pause(100), send_bytes(kSocks4Granted.substr(3)),
        echo()},
       kSocks4Request, true, "", ""},
      {"Socks4BytesAfterTheReply", 1, "user", "", answer(kSocks4Request, kSocks4Granted, "tail"), kSocks4Request,
       true, "tail", ""},
      {"Socks4Rejected", 1, "", "", refuse(kSocks4Request, bytes({0, 91, 0, 0, 0, 0, 0, 0})), kSocks4Request, false,
       "", "sock4 return CD != 90, = 91"},
      {"Socks4CodeAsSignedByte", 1, "", "", refuse(kSocks4Request, bytes({0, 200, 0, 0, 0, 0, 0, 0})),
       kSocks4Request, false, "", "sock4 return CD != 90, = -56"},
      {"Socks4WrongVersion", 1, "", "", refuse(kSocks4Request, bytes({4, 90, 0, 0, 0, 0, 0, 0})), kSocks4Request,
       false, "", "sock4 return VN != 0"},
  };
}

std::vector<HandshakeCase> socks5_cases() {
  // 255 is the longest name the one-byte length can carry. Its step reads 1 + 1 + 255 + 1 + 2 =
  // 260 bytes, the same as 3 + 255 + 2.
  const std::string user255(255, 'n');
  // Address type 3 with a length byte of 9 for "localhost", then the port. The "tail" after it
  // shows the client reads exactly the length the address type implies.
  const std::string domain_reply = bytes({5, 0, 0, 3, 9}) + "localhost" + kPortBytes;
  // Address type 4 takes 16 address bytes, and the reply arrives in sends of 7 bytes.
  const std::string ipv6_reply = bytes({5, 0, 0, 4}) + std::string(16, '\1') + kPortBytes;
  // When the proxy chooses 2 without it being offered, the client still sends credentials("", ""),
  // the 3 bytes 1, 0, 0. A reply of FF or a wrong version ends the greeting, as do a refused
  // password, a connect code of 5, address type 7 and a close mid-reply.
  return {
      {"Socks5", 3, "", "", socks5_none({send_bytes(kSocks5Granted), echo()}), kOfferNone + kSocks5Request, true, "",
       ""},
      {"Socks5Password", 3, "u", "p",
       {read_bytes(3), send_bytes(bytes({5, 2})), read_bytes(5), send_bytes(bytes({1, 0})),
        read_bytes(kSocks5Request.size()), send_bytes(kSocks5Granted), echo()},
       kOfferPassword + bytes({1, 1, 'u', 1, 'p'}) + kSocks5Request, true, "", ""},
      {"Socks5UserOf255", 3, user255, "pw",
       {read_bytes(3), send_bytes(bytes({5, 2})), read_bytes(3 + 255 + 2), send_bytes(bytes({1, 0})),
        read_bytes(kSocks5Request.size()), send_bytes(kSocks5Granted), echo()},
       kOfferPassword + credentials(user255, "pw") + kSocks5Request, true, "", ""},
      {"Socks5ReplyWithName", 3, "", "", socks5_none({send_bytes(domain_reply + "tail"), echo()}),
       kOfferNone + kSocks5Request, true, "tail", ""},
      {"Socks5ReplyWithIpv6InPieces", 3, "", "", socks5_none({send_bytes(ipv6_reply + "tail", 7, 20), echo()}),
       kOfferNone + kSocks5Request, true, "tail", ""},
      // Only 02 brings the authentication step (with the user name and password
      // set, empty ones too); any other choice but FF is taken as none, and the
      // CONNECT request follows without the password.
      {"Socks5UserZeroButNoneChosen", 3, "0", "0",
       {read_bytes(3), send_bytes(bytes({5, 0})), read_bytes(kSocks5Request.size()), send_bytes(kSocks5Granted),
        echo()},
       kOfferPassword + kSocks5Request, true, "", ""},
      {"Socks5OtherMethodChosen", 3, "", "", socks5_none({send_bytes(kSocks5Granted), echo()}, 1),
       kOfferNone + kSocks5Request, true, "", ""},
      {"Socks5PasswordChosenThoughNotOffered", 3, "", "",
       {read_bytes(3), send_bytes(bytes({5, 2})), read_bytes(3), send_bytes(bytes({1, 0})),
        read_bytes(kSocks5Request.size()), send_bytes(kSocks5Granted), echo()},
       kOfferNone + credentials("", "") + kSocks5Request, true, "", ""},
      {"Socks5NoAcceptableMethod", 3, "", "", refuse(kOfferNone, bytes({5, 0xff})), kOfferNone, false, "",
       "sock5 no acceptable method"},
      {"Socks5NoAcceptableMethodForCredentials", 3, "0", "0", refuse(kOfferPassword, bytes({5, 0xff})),
       kOfferPassword, false, "", "sock5 no acceptable method"},
      {"Socks5MethodReplyVersion", 3, "", "", refuse(kOfferNone, bytes({4, 0})), kOfferNone, false, "",
       "sock5 method reply version 4"},
      {"Socks5MethodReplyVersionForCredentials", 3, "u", "p", refuse(kOfferPassword, bytes({4, 0})),
       kOfferPassword, false, "", "sock5 method reply version 4"},
      {"Socks5PasswordRefused", 3, "u", "p",
       {read_bytes(3), send_bytes(bytes({5, 2})), read_bytes(5), send_bytes(bytes({1, 1})), stall()},
       kOfferPassword + credentials("u", "p"), false, "", "sock5 identify error"},
      {"Socks5ConnectRefused", 3, "", "", socks5_none({send_bytes(bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})), stall()}),
       kOfferNone + kSocks5Request, false, "", "sock5 connect error"},
      {"Socks5UnknownAddressType", 3, "", "", socks5_none({send_bytes(bytes({5, 0, 0, 7, 0, 0, 0, 0})), stall()}),
       kOfferNone + kSocks5Request, false, "", "sock5 reply address type 7"},
      {"Socks5ClosedMidReply", 3, "", "", socks5_none({send_bytes(bytes({5, 0, 0, 1, 127})), close_connection()}),
       kOfferNone + kSocks5Request, false, "", "<Proxy_T<T>::handle_input> ret < 0"},
  };
}

// A refused handshake ends with the race's time-out, kept short; one that comes
// through must beat it, however loaded the machine.
class Handshake : public ::testing::TestWithParam<HandshakeCase> {
 protected:
  void SetUp() override {
    // The conditional's common type is milliseconds, so count() gives milliseconds as the
    // variable's name expects. Cases that pass through get a generous scaled limit, and refused
    // ones only 400 ms so their time-out comes quickly.
    const auto limit = GetParam().through ? testwait::Scaled(std::chrono::seconds(30)) : std::chrono::milliseconds(400);
    ::setenv("GRABKIT_RACE_TIMEOUT_MS", std::to_string(limit.count()).c_str(), 1);
  }
};

// Reads exactly `count` bytes, waiting at most 10 s for each part.
std::string read_exactly(int fd, std::size_t count) {
  std::string in;
  // Stops early after 10 s without data, on close or on error. A short string then fails the
  // comparison instead of hanging the test.
  while (in.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) break;
    char buf[256];
    // Never asks for more than is still wanted, so bytes beyond count stay on the socket for the
    // next read.
    const ssize_t got = ::recv(fd, buf, std::min(sizeof buf, count - in.size()), 0);
    if (got <= 0) break;
    in.append(buf, static_cast<std::size_t>(got));
  }
  return in;
}

TEST_P(Handshake, BytesAndVerdict) {
  const HandshakeCase& c = GetParam();
  // Only log lines after this mark are searched, so earlier cases cannot satisfy this one.
  const std::size_t mark = AceLog::mark();
  FakeProxy proxy(c.script);
  RaceConfigs configs;
  configs.server(kTarget, kTargetPort).proxy(c.type, "127.0.0.1", proxy.port(), c.user, c.password);
  RaceRecorder recorder;
  speed_test* race = HttpSpeedTest::create();
  ASSERT_EQ(race->start_speed_test(configs.servers(), configs.count(), configs.proxy_config(),
                                   &RaceRecorder::on_result, &recorder),
            0);
  ASSERT_TRUE(recorder.wait_for_results(1)) << AceLog::since(mark);
  const RaceResult result = recorder.results()[0];

  if (c.through) {
    ASSERT_TRUE(result.won()) << result.error_text << "\n" << AceLog::since(mark);
    EXPECT_EQ(result.ip, kTarget);
    EXPECT_EQ(result.port, kTargetPort);
    // The test now holds the socket and closes it itself once the echo is checked.
    const int fd = recorder.take_winner_socket();
    // Bytes the proxy sent right after its reply must come first. This shows the handshake
    // consumed exactly the reply and nothing more.
    EXPECT_EQ(read_exactly(fd, c.after_reply.size()), c.after_reply);
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE.
    ASSERT_EQ(::send(fd, "ping", 4, MSG_NOSIGNAL), 4);
    EXPECT_EQ(read_exactly(fd, 4), "ping");
    ::close(fd);
    // Closing the socket ends the proxy's session. Its record must be exactly the request plus
    // "ping", with nothing sent before the tunnel opened.
    ASSERT_TRUE(proxy.wait_for_sessions(1, 20000));
    EXPECT_EQ(proxy.sessions()[0].received, c.request + "ping");
  } else {
    // A refused candidate yields no socket; the only result is the race's time-out.
    EXPECT_EQ(result.socket, -1);
    EXPECT_EQ(result.error_code, -1);
    EXPECT_EQ(result.error_text, kTimeOut);
    // The candidate closed its socket.
    ASSERT_TRUE(proxy.wait_for_sessions(1, 20000));
    // The proxy got the request and nothing after its refusing reply.
    EXPECT_EQ(proxy.sessions()[0].received, c.request);
    EXPECT_TRUE(AceLog::wait_for(c.failure, mark, 1000)) << AceLog::since(mark);
  }
  EXPECT_EQ(recorder.results().size(), 1u);
  // Neither the request nor its credentials are logged.
  EXPECT_EQ(AceLog::since(mark).find("Basic"), std::string::npos);
}

// Each instance is named after its case, so a failing handshake is reported by name.
INSTANTIATE_TEST_SUITE_P(Http, Handshake, ::testing::ValuesIn(http_cases()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Socks4, Handshake, ::testing::ValuesIn(socks4_cases()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Socks5, Handshake, ::testing::ValuesIn(socks5_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Credentials that RFC 1929 cannot carry, and proxy settings that could only
// reach this machine or name no handshake: refused before any connection, so the
// time-out is all the race reports.
struct RefusedCase {
  const char* name;
  int type;
  std::string ip;
  // 0 stands for the fake proxy's own port, filled in by the test.
  int port;
  std::string user, password;
  std::string line;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedProxy : public ::testing::TestWithParam<RefusedCase> {
 protected:
  // Nothing is ever sent, so a short time-out is enough to end the race.
  void SetUp() override { ::setenv("GRABKIT_RACE_TIMEOUT_MS", "300", 1); }
};

TEST_P(RefusedProxy, NothingIsSent) {
  const RefusedCase& c = GetParam();
  const std::size_t mark = AceLog::mark();
  // The fake proxy only stalls; accepted() staying 0 shows refusal happened before any connection.
  FakeProxy proxy({stall()});
  RaceConfigs configs;
  configs.server(kTarget, kTargetPort).proxy(c.type, c.ip, c.port == 0 ? proxy.port() : c.port, c.user, c.password);
  RaceRecorder recorder;
  ASSERT_EQ(HttpSpeedTest::create()->start_speed_test(configs.servers(), configs.count(), configs.proxy_config(),
                                                      &RaceRecorder::on_result, &recorder),
            0);
  ASSERT_TRUE(recorder.wait_for_results(1));
  EXPECT_EQ(recorder.results()[0].error_text, kTimeOut);
  EXPECT_EQ(proxy.accepted(), 0u);
  EXPECT_TRUE(AceLog::wait_for(c.line, mark, 1000)) << AceLog::since(mark);
  // The password never reaches the log.
  if (!c.password.empty()) {
    EXPECT_EQ(AceLog::since(mark).find(c.password), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedProxy,
    ::testing::Values(
        RefusedCase{"Socks5UserOf256", 3, "127.0.0.1", 0, std::string(256, 'n'), "secret-word", "over 255 bytes"},
        RefusedCase{"Socks5PasswordOf256", 3, "127.0.0.1", 0, "user", std::string(256, 'w'), "over 255 bytes"},
        RefusedCase{"TypeTwo", 2, "127.0.0.1", 0, "", "", "proxy type 2 refused"},
        RefusedCase{"TypeMissing", -1, "127.0.0.1", 0, "", "", "proxy type -1 refused"},
        RefusedCase{"HostUnset", 1, "0.0.0.0", 0, "", "", "no address \"0.0.0.0\""},
        RefusedCase{"HostEmpty", 0, "", 0, "", "", "no address \"\""},
        RefusedCase{"PortOutOfRange", 1, "127.0.0.1", 70000, "", "", "unusable proxy address"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gktest
