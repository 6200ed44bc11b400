// The three TCP tunnels against a scripted proxy: the exact bytes of every
// request, every answer that is taken or refused with its code, and the socket of
// a failed attempt closed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "FakeProxy.h"
#include "TestWait.h"
#include "TunnelKit.h"
#include "sysprim/ProxyTunnel.h"

using namespace proxytest;
using namespace sysprim_test;

namespace {

constexpr int kTunnel = 0;  // expected: a socket through to the echo
constexpr uint16_t kPort = 8080;
const char* const kAddress = "10.1.2.3";

// One scripted handshake: call runs a helper against the fake proxy's port, script is what that
// proxy does, expected is either kTunnel or the code the helper must return, and request is the
// exact byte string the proxy must have read.
struct HandshakeCase {
  const char* name;
  std::function<int(uint16_t proxyPort)> call;
  std::vector<ProxyStep> script;
  int expected;
  std::string request;  // every byte the proxy got before the tunnel carried any
};

// GoogleTest uses this to print a failing parameter by its name rather than as raw bytes.
void PrintTo(const HandshakeCase& c, std::ostream* out) { *out << c.name; }

std::string Repeat(char c, size_t count) { return std::string(count, c); }

// SOCKS4

int Socks4(uint16_t proxy, const std::string& host) { return socks4_connect("127.0.0.1", proxy, host.c_str(), kPort); }

// SOCKS4 CONNECT: version 4, command 1, the port, the four address bytes, then the empty user ID
// with its terminating zero.
const std::string kSocks4Request = Bytes({4, 1}) + PortBytes(kPort) + Bytes({10, 1, 2, 3, 0});
std::string Socks4aRequest(const std::string& name) {
  // The SOCKS4a form: a 0.0.0.x address with x not zero tells the proxy that a zero-terminated
  // host name follows the empty user ID.
  return Bytes({4, 1}) + PortBytes(kPort) + Bytes({0, 0, 0, 43, 0}) + name + '\0';
}
// The SOCKS4 answer: version byte 0 and code 90 for a granted request; the port and address bytes
// are left as zeros.
const std::string kGranted = Bytes({0, 90, 0, 0, 0, 0, 0, 0});

std::vector<HandshakeCase> Socks4Cases() {
  const std::string name255 = Repeat('n', 255);
  // Reads exactly the request's length, sends the reply, then ends with the given step: echo for a
  // tunnel, stall or close for a failure.
  auto answer = [](const std::string& request, const std::string& reply, ProxyStep last) {
    return std::vector<ProxyStep>{read_bytes(request.size()), send_bytes(reply), last};
  };
  // A name of 255 bytes still goes out as SOCKS4a; at 256, or for a dotted string that is no valid
  // address, nothing is sent at all. The empty request string and a script of only stall() show
  // this. A bad literal is refused rather than sent on as a name.
  return {
      {"Address", [](uint16_t p) { return Socks4(p, kAddress); }, answer(kSocks4Request, kGranted, echo()), kTunnel,
       kSocks4Request},
      {"NameAsSocks4a", [](uint16_t p) { return Socks4(p, "files.example"); },
       answer(Socks4aRequest("files.example"), kGranted, echo()), kTunnel, Socks4aRequest("files.example")},
      {"Name255", [name255](uint16_t p) { return Socks4(p, name255); },
       answer(Socks4aRequest(name255), kGranted, echo()), kTunnel, Socks4aRequest(name255)},
      {"Name256", [](uint16_t p) { return Socks4(p, Repeat('n', 256)); }, {stall()}, SOCKS4_BAD_DESTINATION, ""},
      {"AddressOf16Characters", [](uint16_t p) { return Socks4(p, "192.168.100.1000"); }, {stall()},
       SOCKS4_BAD_DESTINATION, ""},
      {"AddressThatDoesNotParse", [](uint16_t p) { return Socks4(p, "10.1.2.256"); }, {stall()},
       SOCKS4_BAD_DESTINATION, ""},
      {"ShortAddress", [](uint16_t p) { return Socks4(p, "10.1"); }, {stall()}, SOCKS4_BAD_DESTINATION, ""},
      {"NoDestination", [](uint16_t p) { return socks4_connect("127.0.0.1", p, nullptr, kPort); }, {stall()},
       SOCKS4_BAD_DESTINATION, ""},
      {"AnswerCut", [](uint16_t p) { return Socks4(p, kAddress); },
       answer(kSocks4Request, Bytes({0, 90, 0}), close_connection()), SOCKS4_ANSWER_SHORT, kSocks4Request},
      {"ClosedWithoutAnswer", [](uint16_t p) { return Socks4(p, kAddress); },
       {read_bytes(kSocks4Request.size()), close_connection()}, SOCKS4_ANSWER_SHORT, kSocks4Request},
      {"Rejected", [](uint16_t p) { return Socks4(p, kAddress); },
       answer(kSocks4Request, Bytes({0, 91, 0, 0, 0, 0, 0, 0}), stall()), SOCKS4_NOT_GRANTED, kSocks4Request},
      {"AnswerVersionNotZero", [](uint16_t p) { return Socks4(p, kAddress); },
       answer(kSocks4Request, Bytes({4, 90, 0, 0, 0, 0, 0, 0}), stall()), SOCKS4_NOT_GRANTED, kSocks4Request},
  };
}

// SOCKS5

int Socks5(uint16_t proxy, const std::string& host, const char* user = nullptr, const char* password = nullptr) {
  // The proxy is always on loopback; host is the destination that the request carries, and kPort
  // is its port.
  return socks5_tcp_connect("127.0.0.1", proxy, host.c_str(), kPort, user, password);
}

// Method offers: version 5, one method, then method 0 (no authentication) or 2 (user name and
// password).
const std::string kOfferNone = Bytes({5, 1, 0});
const std::string kOfferPassword = Bytes({5, 1, 2});
// Method answers: version 5 and the method the proxy chose.
const std::string kChoseNone = Bytes({5, 0});
const std::string kChosePassword = Bytes({5, 2});
// CONNECT: version 5, command 1, a reserved zero, address type 1 (IPv4), the four address bytes
// and the port.
const std::string kSocks5Request = Bytes({5, 1, 0, 1, 10, 1, 2, 3}) + PortBytes(kPort);
// A success reply: version 5, status 0, a reserved zero, then a bound IPv4 address and port.
const std::string kSucceeded = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 4, 56});
std::string Credentials(const std::string& user, const std::string& password) {
  // The user-and-password sub-negotiation: version 1, then the user and the password, each
  // preceded by one length byte.
  return Bytes({1, static_cast<int>(user.size())}) + user + Bytes({static_cast<int>(password.size())}) + password;
}

// Method selection without authentication, then the request and this reply.
std::vector<ProxyStep> Socks5Reply(const std::string& reply, ProxyStep last) {
  // Read 3 is the length of kOfferNone; the proxy then reads exactly a CONNECT request of
  // kSocks5Request's size.
  return {read_bytes(3), send_bytes(kChoseNone), read_bytes(kSocks5Request.size()), send_bytes(reply), last};
}

std::vector<HandshakeCase> Socks5Cases() {
  // Address type 3 is a domain name; 13 is the length of "files.example" (5 + 1 + 7), and the name
  // is sent without a terminator.
  const std::string nameRequest = Bytes({5, 1, 0, 3, 13}) + "files.example" + PortBytes(kPort);
  const std::string userPass = Credentials("user", "pass");
  const std::string emptyUser = Credentials("", "pw");
  // Runs the password sub-negotiation and ends right after the proxy's authentication answer,
  // before any CONNECT request.
  auto withPassword = [userPass](const std::string& authAnswer, ProxyStep last) {
    return std::vector<ProxyStep>{read_bytes(3), send_bytes(kChosePassword), read_bytes(userPass.size()),
                                  send_bytes(authAnswer), last};
  };
  auto viaPassword = [](uint16_t p) { return Socks5(p, kAddress, "user", "pass"); };
  auto plain = [](uint16_t p) { return Socks5(p, kAddress); };
  // Only the method answer, for cases that end at or just after method selection.
  auto chosen = [](const std::string& answer, ProxyStep last) {
    return std::vector<ProxyStep>{read_bytes(3), send_bytes(answer), last};
  };
  // Once credentials are given, even with an empty user, the client offers only method 2. A proxy
  // choosing a method that was not offered is refused. Credential and destination lengths are
  // checked only after the method answer, so those cases' requests stop at the offer. A reply that
  // is not version 5, has a non-zero status or reserved byte, or is bound to anything but IPv4 is
  // refused.
  return {
      {"Address", plain, Socks5Reply(kSucceeded, echo()), kTunnel, kOfferNone + kSocks5Request},
      {"Name", [](uint16_t p) { return Socks5(p, "files.example"); },
       {read_bytes(3), send_bytes(kChoseNone), read_bytes(nameRequest.size()), send_bytes(kSucceeded), echo()},
       kTunnel, kOfferNone + nameRequest},
      {"Password", viaPassword,
       {read_bytes(3), send_bytes(kChosePassword), read_bytes(userPass.size()), send_bytes(Bytes({1, 0})),
        read_bytes(kSocks5Request.size()), send_bytes(kSucceeded), echo()},
       kTunnel, kOfferPassword + userPass + kSocks5Request},
      // The first byte of the authentication answer is not judged.
      {"AuthAnswerVersionIgnored", viaPassword,
       {read_bytes(3), send_bytes(kChosePassword), read_bytes(userPass.size()), send_bytes(Bytes({5, 0})),
        read_bytes(kSocks5Request.size()), send_bytes(kSucceeded), echo()},
       kTunnel, kOfferPassword + userPass + kSocks5Request},
      {"EmptyUserStillAuthenticates", [](uint16_t p) { return Socks5(p, kAddress, "", "pw"); },
       {read_bytes(3), send_bytes(kChosePassword), read_bytes(emptyUser.size()), send_bytes(Bytes({1, 0})),
        read_bytes(kSocks5Request.size()), send_bytes(kSucceeded), echo()},
       kTunnel, kOfferPassword + emptyUser + kSocks5Request},
      {"NoAcceptableMethod", plain, chosen(Bytes({5, 0xff}), stall()), SOCKS5_METHOD_REFUSED, kOfferNone},
      {"MethodAnswerVersion4", plain, chosen(Bytes({4, 0}), stall()), SOCKS5_METHOD_REFUSED, kOfferNone},
      {"MethodNotOffered", plain, chosen(kChosePassword, stall()), SOCKS5_METHOD_REFUSED, kOfferNone},
      {"MethodAnswerCut", plain, chosen(Bytes({5}), close_connection()), SOCKS5_METHOD_SHORT, kOfferNone},
      {"User256", [](uint16_t p) { return Socks5(p, kAddress, Repeat('u', 256).c_str(), "pass"); },
       chosen(kChosePassword, stall()), SOCKS5_CREDENTIALS_TOO_LONG, kOfferPassword},
      {"Password256", [](uint16_t p) { return Socks5(p, kAddress, "user", Repeat('p', 256).c_str()); },
       chosen(kChosePassword, stall()), SOCKS5_CREDENTIALS_TOO_LONG, kOfferPassword},
      {"AuthAnswerCut", viaPassword, withPassword(Bytes({1}), close_connection()), SOCKS5_AUTH_SHORT,
       kOfferPassword + userPass},
      {"AuthRefused", viaPassword, withPassword(Bytes({1, 1}), stall()), SOCKS5_AUTH_REFUSED,
       kOfferPassword + userPass},
      {"AddressOf16Characters", [](uint16_t p) { return Socks5(p, "192.168.100.1000"); },
       chosen(kChoseNone, stall()), SOCKS5_BAD_REQUEST, kOfferNone},
      {"AddressThatDoesNotParse", [](uint16_t p) { return Socks5(p, "10.1.2.3.4"); }, chosen(kChoseNone, stall()),
       SOCKS5_BAD_REQUEST, kOfferNone},
      {"Name256", [](uint16_t p) { return Socks5(p, Repeat('n', 256)); }, chosen(kChoseNone, stall()),
       SOCKS5_BAD_REQUEST, kOfferNone},
      {"ReplyCut", plain, Socks5Reply(Bytes({5, 0, 0}), close_connection()), SOCKS5_REPLY_SHORT,
       kOfferNone + kSocks5Request},
      {"ReplyAddressCut", plain, Socks5Reply(Bytes({5, 0, 0, 1, 127, 0, 0}), close_connection()),
       SOCKS5_REPLY_SHORT, kOfferNone + kSocks5Request},
      {"ReplyVersion4", plain, Socks5Reply(Bytes({4, 0, 0, 1, 127, 0, 0, 1, 4, 56}), stall()), SOCKS5_REPLY_REFUSED,
       kOfferNone + kSocks5Request},
      {"ReplyFailure", plain, Socks5Reply(Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}), stall()), SOCKS5_REPLY_REFUSED,
       kOfferNone + kSocks5Request},
      {"ReplyReservedByte", plain, Socks5Reply(Bytes({5, 0, 1, 1, 127, 0, 0, 1, 4, 56}), stall()),
       SOCKS5_REPLY_REFUSED, kOfferNone + kSocks5Request},
      {"ReplyBoundToIPv6", plain, Socks5Reply(Bytes({5, 0, 0, 4}) + Repeat('\0', 15) + Bytes({1, 4, 56}), stall()),
       SOCKS5_REPLY_REFUSED, kOfferNone + kSocks5Request},
  };
}

// HTTP CONNECT

int Http(uint16_t proxy, const std::string& host, const char* user = nullptr, const char* password = nullptr) {
  // Same as Socks5: the proxy on loopback, host and kPort as the CONNECT target.
  return http_connect("127.0.0.1", proxy, host.c_str(), kPort, user, password);
}

// The target host:port goes in both the request line and the Host header. The Proxy-Authorization
// line appears only for a non-empty credential, which is the Base64 text itself.
std::string ConnectRequest(const std::string& target, const std::string& credential = "") {
  return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nAccept: */*\r\n" +
         (credential.empty() ? "" : "Proxy-Authorization: Basic " + credential + "\r\n") +
         "Proxy-Connection: Keep-Alive\r\n\r\n";
}
// kPort 8080 is written in decimal after the colon.
const std::string kHttpRequest = ConnectRequest("10.1.2.3:8080");
// The answer a proxy gives when it grants the tunnel.
const std::string kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";

std::vector<ProxyStep> HttpAnswer(const std::string& answer, ProxyStep last, size_t piece = 0) {
  // A piece size of 0 sends the answer in one go. HeaderInPieces passes 3, and only then does
  // send_bytes get 10 as its third argument, so the client must gather the header across several
  // reads.
  return {read_header(), send_bytes(answer, piece, piece > 0 ? 10 : 0), last};
}

HandshakeCase HttpCredentialCase(const char* name, const std::string& user, const std::string& password,
                                 const std::string& encoded) {
  // user and password are captured by value: the lambda outlives this call, and c_str() is taken
  // only when the case runs.
  return {name, [user, password](uint16_t p) { return Http(p, kAddress, user.c_str(), password.c_str()); },
          HttpAnswer(kEstablished, echo()), kTunnel, ConnectRequest("10.1.2.3:8080", encoded)};
}

std::vector<HandshakeCase> HttpCases() {
  auto plain = [](uint16_t p) { return Http(p, kAddress); };
  // Exactly 1024 bytes of header: the most that is read.
  const std::string full = "HTTP/1.1 200 OK\r\nX-Fill: " + Repeat('f', 1024 - 25 - 4) + "\r\n\r\n";
  // full has 1024 bytes: "HTTP/1.1 200 OK\r\n" is 17 and "X-Fill: " is 8, so 25; then 1024 - 25 -
  // 4 = 995 fill bytes and the final 4 bytes "\r\n\r\n". Accepted cases show that HTTP/1.0, any
  // three-digit 2xx status such as 204, and extra header lines all pass. Four-digit or two-digit
  // statuses and a prefix other than HTTP fail. Credentials over 255 bytes or containing a line
  // break are refused before any byte is sent, and a line break in the host stops the request from
  // being sent.
  return {
      {"Address", plain, HttpAnswer(kEstablished, echo()), kTunnel, kHttpRequest},
      {"Name", [](uint16_t p) { return Http(p, "files.example"); }, HttpAnswer(kEstablished, echo()), kTunnel,
       ConnectRequest("files.example:8080")},
      {"Http10", plain, HttpAnswer("HTTP/1.0 200 OK\r\n\r\n", echo()), kTunnel, kHttpRequest},
      {"NoReasonPhrase", plain, HttpAnswer("HTTP/1.1 204\r\n\r\n", echo()), kTunnel, kHttpRequest},
      {"HeaderLines", plain, HttpAnswer("HTTP/1.1 200 OK\r\nVia: 1.1 proxy\r\nX-A: b\r\n\r\n", echo()), kTunnel,
       kHttpRequest},
      {"HeaderInPieces", plain, HttpAnswer("HTTP/1.1 200 OK\r\nVia: 1.1 proxy\r\n\r\n", echo(), 3), kTunnel,
       kHttpRequest},
      {"HeaderOf1024Bytes", plain, HttpAnswer(full, echo()), kTunnel, kHttpRequest},
      {"HeaderOver1024Bytes", plain, HttpAnswer("HTTP/1.1 200 OK\r\nX-Fill: " + Repeat('f', 1024) + "\r\n\r\n", stall()),
       HTTP_ANSWER_NOT_RECEIVED, kHttpRequest},
      {"ClosedInHeader", plain, HttpAnswer("HTTP/1.1 200 OK\r\n", close_connection()), HTTP_ANSWER_NOT_RECEIVED,
       kHttpRequest},
      {"ClosedWithoutAnswer", plain, {read_header(), close_connection()}, HTTP_ANSWER_NOT_RECEIVED, kHttpRequest},
      {"AuthenticationRequired", plain,
       HttpAnswer("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", stall()), HTTP_STATUS_NOT_2XX, kHttpRequest},
      {"AuthenticationRequiredWithBody", plain,
       HttpAnswer("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                  "Content-Length: 6\r\n\r\ndenied",
                  stall()),
       HTTP_STATUS_NOT_2XX, kHttpRequest},
      {"Forbidden", plain, HttpAnswer("HTTP/1.1 403 Forbidden\r\n\r\n", stall()), HTTP_STATUS_NOT_2XX, kHttpRequest},
      {"NotHttp", plain, HttpAnswer("XTTP/1.1 200 OK\r\n\r\n", stall()), HTTP_STATUS_NOT_2XX, kHttpRequest},
      // A '2' in the tenth byte alone is no 2xx status.
      {"TwoInTenthByte", plain, HttpAnswer("SOCKS/5.0 2 hello\r\n\r\n", stall()), HTTP_STATUS_NOT_2XX,
       kHttpRequest},
      {"FourDigitStatus", plain, HttpAnswer("HTTP/1.1 2000 OK\r\n\r\n", stall()), HTTP_STATUS_NOT_2XX, kHttpRequest},
      {"ShortStatus", plain, HttpAnswer("HTTP/1.1 20\r\n\r\n", stall()), HTTP_STATUS_NOT_2XX, kHttpRequest},
      HttpCredentialCase("Credentials", "user", "pass", "dXNlcjpwYXNz"),
      HttpCredentialCase("CredentialsPaddedOnce", "ab", "", "YWI6"),
      HttpCredentialCase("CredentialsPaddedTwice", "ab", "c", "YWI6Yw=="),
      HttpCredentialCase("EmptyCredentials", "", "", "Og=="),
      HttpCredentialCase("CredentialsWithHighBytes", "\xff\xfe", "\x80", "//46gA=="),
      HttpCredentialCase("Credentials255", Repeat('u', 255), Repeat('p', 255),
                         [] {
                           // 255 u's, a colon and 255 p's make 511 bytes: 170 full three-byte
                           // groups and one byte left over. The quartets below are 85 + 1 + 84 =
                           // 170 full ones, and the final cA== is padded for the lone byte.
                           std::string e;
                           for (int i = 0; i < 85; ++i) e += "dXV1";
                           e += "OnBw";
                           for (int i = 0; i < 84; ++i) e += "cHBw";
                           return e + "cA==";
                         }()),
      {"User256", [](uint16_t p) { return Http(p, kAddress, Repeat('u', 256).c_str(), "pass"); }, {stall()},
       HTTP_CREDENTIALS_REFUSED, ""},
      {"Password256", [](uint16_t p) { return Http(p, kAddress, "user", Repeat('p', 256).c_str()); }, {stall()},
       HTTP_CREDENTIALS_REFUSED, ""},
      {"LineBreakInUser", [](uint16_t p) { return Http(p, kAddress, "user\r\nX-Injected: 1", "pass"); }, {stall()},
       HTTP_CREDENTIALS_REFUSED, ""},
      {"LineBreakInHost", [](uint16_t p) { return Http(p, "files.example:80\r\nX-Injected: 1\r\nX"); }, {stall()},
       HTTP_REQUEST_NOT_SENT, ""},
      {"LineFeedInHost", [](uint16_t p) { return Http(p, "files.example\nX"); }, {stall()}, HTTP_REQUEST_NOT_SENT, ""},
  };
}

class HandshakeTest : public ::testing::TestWithParam<HandshakeCase> {};

// One run per case: a fresh fake proxy follows the script, and the helper under test connects to
// it.
TEST_P(HandshakeTest, AsScripted) {
  const HandshakeCase& c = GetParam();
  FakeProxy proxy(c.script);
  const int result = c.call(static_cast<uint16_t>(proxy.port()));
  // A tunnel must carry kPing there and back. A failure must return exactly the expected code, and
  // any descriptor it returns anyway is closed so the session can end.
  if (c.expected == kTunnel) {
    EXPECT_TRUE(EchoesThrough(result));
  } else {
    EXPECT_EQ(c.expected, result);
    if (result >= 0) close(result);
  }
  // The session is only recorded once the connection ends, so a client that left its socket open
  // times out here.
  ASSERT_TRUE(proxy.wait_for_sessions(1, ScaledMs(kSessionLimitMs))) << "the client kept its socket open";
  const ProxySession session = proxy.sessions()[0];
  // The proxy must have read exactly the request, plus kPing when the tunnel was used: no extra
  // byte before, between or after the handshake steps.
  EXPECT_EQ(c.request + (c.expected == kTunnel ? kPing : ""), session.received);
  const ProxyStep::Kind last = c.script.back().kind;
  // After a close or reset step the proxy ended the connection itself, so only stall and echo
  // scripts show whether the client closed its side.
  if (last == ProxyStep::Kind::Stall || last == ProxyStep::Kind::Echo) {
    EXPECT_TRUE(session.client_closed);
  }
}

// Used as the test name suffix, so each case name must be unique within its suite and valid in a
// GoogleTest name.
std::string CaseName(const ::testing::TestParamInfo<HandshakeCase>& info) { return info.param.name; }

// One instantiation per protocol, each a separate suite of the same AsScripted test.
INSTANTIATE_TEST_SUITE_P(Socks4, HandshakeTest, ::testing::ValuesIn(Socks4Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Socks5, HandshakeTest, ::testing::ValuesIn(Socks5Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Http, HandshakeTest, ::testing::ValuesIn(HttpCases()), CaseName);

// Every helper refuses a proxy host it cannot reach, before any byte is sent.
TEST(ProxyHost, UnreachableFromEveryHelper) {
  // Bound and not listening: the port refuses connections, and nobody else takes it.
  const int closed = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Binding to port 0 lets the system pick a free loopback port; getsockname below reads which one
  // it chose.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(0, bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length));
  // The port reads in network order, so ntohs turns it into the value the helpers take.
  const int closedPort = ntohs(address.sin_port);
  const std::vector<std::function<int(const char*, uint16_t)>> helpers = {
      [](const char* h, uint16_t p) { return socks4_connect(h, p, kAddress, kPort); },
      [](const char* h, uint16_t p) { return socks5_tcp_connect(h, p, kAddress, kPort, nullptr, nullptr); },
      [](const char* h, uint16_t p) { return http_connect(h, p, kAddress, kPort, nullptr, nullptr); },
  };
  // Valid and invalid literals, an empty string and a null host all give the same code: either the
  // host does not parse or the connection to the closed port is refused.
  const std::vector<const char*> hosts = {"127.0.0.1", "127.000.000.0001", "300.0.0.1", "127.1", "", nullptr};
  for (size_t helper = 0; helper < helpers.size(); ++helper) {
    for (const char* host : hosts) {
      // The set of open descriptors before and after must match, so no failed attempt leaves a
      // socket behind.
      const std::set<int> before = OpenFds();
      EXPECT_EQ(PROXY_HOST_UNREACHABLE, helpers[helper](host, static_cast<uint16_t>(closedPort)))
          << "helper " << helper << ", host " << (host != nullptr ? host : "(null)");
      EXPECT_EQ(before, OpenFds());
    }
  }
  close(closed);
}

TEST(ProxyHost, NameResolvesToItsIPv4Address) {
  // The fake proxy runs the plain SOCKS5 script; reaching it by the name localhost shows that the
  // proxy host is resolved to its loopback IPv4 address.
  FakeProxy proxy(Socks5Reply(kSucceeded, echo()));
  EXPECT_TRUE(EchoesThrough(socks5_tcp_connect("localhost", static_cast<uint16_t>(proxy.port()), kAddress, kPort,
                                               nullptr, nullptr)));
}

// What the proxy sends after its answer header belongs to the tunnel.
TEST(HttpTunnel, BytesAfterTheHeaderStayInTheSocket) {
  // The header and the first tunnel bytes arrive in one send, so the helper must read no further
  // than the blank line that ends the header.
  FakeProxy proxy({read_header(), send_bytes(kEstablished + "first bytes"), echo()});
  const int fd = Http(static_cast<uint16_t>(proxy.port()), kAddress);
  ASSERT_GE(fd, 0);
  std::string first(11, '\0');
  // MSG_WAITALL blocks until all 11 bytes are there, so a short count means the helper swallowed
  // part of them.
  ASSERT_EQ(11, recv(fd, &first[0], first.size(), MSG_WAITALL));
  EXPECT_EQ("first bytes", first);
  EXPECT_TRUE(EchoesThrough(fd));
}

// A destination name whose request is more than the socket buffers hold.
std::string HostLongerThanTheSocketBuffers() { return "h" + Repeat('o', 16 << 20); }

// A request that the proxy stops taking: the send fails and the step says so.
TEST(HttpTunnel, RequestCutByTheProxy) {
  // The proxy reads one byte and then resets, so the rest of the 16 MiB request cannot be written.
  FakeProxy proxy({read_bytes(1), reset_connection()});
  EXPECT_EQ(HTTP_REQUEST_NOT_SENT, Http(static_cast<uint16_t>(proxy.port()), HostLongerThanTheSocketBuffers()));
}

// A proxy that takes the start of a request and then stops reading: the send
// gives up after one 5 s wait for room, as every wait does.
TEST(HttpTunnel, RequestToAProxyThatStopsReadingTimesOut) {
  const std::string host = HostLongerThanTheSocketBuffers();
  std::future<int> result;  // destroyed after the proxy, which ends a send still blocked
  // The proxy reads one byte and then sits for ten minutes without reading, so the socket buffers
  // fill and the client's send must time out on its own.
  FakeProxy proxy({read_bytes(1), pause(10 * 60 * 1000)});
  const uint16_t port = static_cast<uint16_t>(proxy.port());
  const auto start = std::chrono::steady_clock::now();
  // The host string is captured by reference: it lives until the end of the test, longer than the
  // future.
  result = std::async(std::launch::async, [&host, port] { return Http(port, host); });
  // Generous: filling the socket buffers with 16 MiB is slow on a loaded machine.
  ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::milliseconds(ScaledMs(3 * kSessionLimitMs))))
      << "the send still waits for the proxy";
  EXPECT_EQ(HTTP_REQUEST_NOT_SENT, result.get());
  // 4900 allows 100 ms of slack under the five-second wait.
  EXPECT_GE(ElapsedMs(start), 4900);
}

// A proxy that never answers costs the real 5 s wait.
TEST(HttpTunnel, SilentProxyTimesOutAfterFiveSeconds) {
  FakeProxy proxy({read_header(), stall()});
  const auto start = std::chrono::steady_clock::now();
  // The proxy reads the whole request and never answers, so the helper gives up after its answer
  // wait.
  EXPECT_EQ(HTTP_ANSWER_NOT_RECEIVED, Http(static_cast<uint16_t>(proxy.port()), kAddress));
  EXPECT_GE(ElapsedMs(start), 4900);
  ASSERT_TRUE(proxy.wait_for_sessions(1, ScaledMs(kSessionLimitMs)));
  // Even after a timeout the helper closes the socket it opened.
  EXPECT_TRUE(proxy.sessions()[0].client_closed);
}

}  // namespace
