// Connections against the test push server on loopback: round trips, the
// notification contract, and every way a link can fail.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PollUntil.h"
#include "RecordingCallback.h"
#include "Ref.h"
#include "TestPushServer.h"
#include "n4sdk/n4sdk.h"

using n4sdk::testserver::AcceptMode;
using n4sdk::testserver::FunctionScript;
using n4sdk::testserver::PushTable;
using n4sdk::testserver::Reply;
using n4sdk::testserver::TestPushServer;
using namespace std::chrono_literals;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The built config has security level "none" and a heartbeat_time of 5. Each extra pair is stored
// as a string in the "n4sdk" section, after the defaults, so it can override them.
Ref<N4Config> linkSettings(const std::string& servers, const Fields& extra = {}) {
  Ref<N4Config> config(NewConfig());
  config->SetString("n4sdk", "servers", servers.c_str());
  config->SetString("safe", "safe_level", "none");
  config->SetInt("n4sdk", "heartbeat_time", 5);
  for (const auto& [key, value] : extra) config->SetString("n4sdk", key.c_str(), value.c_str());
  return config;
}

// Sends a request the way the program builds one: a message, a packer of text
// fields, the body in item 8.
int sendRequest(N4Connection* connection, int kind, int functionId, const Fields& fields) {
  // The message, packer and body buffer all live until Send returns, because the Refs end with
  // this function.
  Ref<N4Message> message(NewESBMessage(1));
  message->Prepare(kind, functionId);
  Ref<N4Packer> packer(NewPacker(32));
  packer->Begin();
  // All definitions come before any value, and every field is text ('S') with the same width
  // arguments. The values are then appended in the same order, which gives one row.
  for (const auto& field : fields) packer->DefineField(field.first.c_str(), 'S', 255, 4);
  for (const auto& field : fields) packer->AppendString(field.second.c_str());
  packer->End();
  message->GetItem(TAG_MESSAGE_BODY)->SetRawData(packer->GetBuffer(), packer->GetLength());
  return connection->Send(message.get(), 0, 0x101);
}

// parsed stays false when SetBuffer refuses the bytes. rows stays empty when the body is empty.
struct Decoded {
  bool parsed = false;
  int functionId = 0;
  std::string body;
  Ref<N4Unpacker> rows;
};

Decoded decode(const std::string& bytes) {
  Decoded out;
  Ref<N4Message> message(NewESBMessage(1));
  // A refused message returns the defaults, so callers must check parsed before reading functionId
  // or body.
  if (message->SetBuffer(bytes.data(), static_cast<int>(bytes.size())) != 0) return out;
  out.parsed = true;
  out.functionId = message->GetItem(TAG_FUNCTION_ID)->GetInt(0);
  int length = 0;
  const void* body = message->GetItem(TAG_MESSAGE_BODY)->GetRawData(&length, 0);
  out.body.assign(static_cast<const char*>(body), static_cast<size_t>(length));
  // No unpacker is built for an empty body. NewUnPacker can still return null for a body it cannot
  // parse, so rows may be empty even when body is not.
  if (length > 0) out.rows = Ref<N4Unpacker>(NewUnPacker(body, length));
  return out;
}

// Runs `work` on a thread of its own and aborts the test binary when it has not
// ended in time: a deadlock becomes a failure instead of a hang.
template <class Work>
void within(std::chrono::seconds limit, const char* what, Work work) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  // The worker captures by reference, so it must be joined before work's captures go out of scope.
  std::thread worker([&] {
    work();
    done.set_value();
  });
  const std::chrono::milliseconds scaled = testwait::Scaled(limit);
  // The limit goes through testwait::Scaled first. On timeout the process aborts, because a thread
  // still stuck in work can be neither joined nor safely left behind.
  if (finished.wait_for(scaled) != std::future_status::ready) {
    std::fprintf(stderr, "deadlock: %s did not return within %lld ms\n", what, static_cast<long long>(scaled.count()));
    std::abort();
  }
  worker.join();
}

// Polls `done` until it holds or `timeout` passes.
template <class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds timeout = 10s) {
  // The predicate is checked again after each 5 ms sleep, until it holds or the timeout passes.
  return testwait::PollUntil(done, timeout, [] { std::this_thread::sleep_for(5ms); });
}

// Every test gets a started test server and one RecordingCallback. Reports that arrive on the
// test's own thread are recorded as faults.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    callback.forbidThread(std::this_thread::get_id());
  }

  void TearDown() override {
    // The connection is dropped before waiting, because its release is what lets the library
    // release the callback. Waiting first would time out.
    connection.reset();
    if (attached) {
      EXPECT_TRUE(callback.waitReleased());
    }
    EXPECT_EQ(callback.faults(), "");
  }

  // Makes a connection to `servers` (the test server when empty), attaches the
  // recording callback and connects; Connect's result is returned.
  int connect(std::string servers = "", const Fields& extra = {}) {
    // The settings object is a temporary whose Ref ends with this statement.
    connection = Ref<N4Connection>(NewConnection(linkSettings(servers.empty() ? server.address() : servers, extra).get()));
    EXPECT_TRUE(connection);
    // TearDown waits for the callback's release only when it was attached here.
    attached = connection->AttachCallback(&callback) == 0;
    EXPECT_TRUE(attached);
    return connection->Connect(0);  // a report on this thread is a fault (forbidThread)
  }

  void connectReady(const Fields& extra = {}) {
    ASSERT_EQ(connect("", extra), 0);
    ASSERT_TRUE(callback.waitReady());
  }

  TestPushServer server;
  RecordingCallback callback;
  Ref<N4Connection> connection;
  bool attached = false;
};

TEST_F(ConnectionTest, ReadyAfterTheGreetingWithTheServersOnlineCount) {
  server.setOnlineCount(7);
  EXPECT_EQ(connect(), 0);
  // The count is 0 until the greeting, and 7 once OnReady has been reported.
  EXPECT_EQ(connection->GetOnlineCount(), 0);
  ASSERT_TRUE(callback.waitReady());
  EXPECT_EQ(connection->GetOnlineCount(), 7);
  server.sendStatus(12);
  // The status frame is applied asynchronously, so the new count is polled for.
  EXPECT_TRUE(eventually([&] { return connection->GetOnlineCount() == 12; }));
  EXPECT_EQ(callback.closes(), 0);
}

TEST_F(ConnectionTest, LoadQuerySentFromOnReadyIsAnsweredWithMaxConnection) {
  server.setMaxConnection(1234);
  // sent starts at 1, so reading 0 proves that onReady ran and that its Send, made on the
  // library's thread, succeeded.
  std::atomic<int> sent{1};
  callback.onReady = [&](N4Connection* c) {
    sent = sendRequest(c, N4_KIND_LOAD_QUERY, 8, {{"plugin_id", "n4"}, {"function_id", "25755"}});
  };
  ASSERT_EQ(connect(), 0);
  ASSERT_TRUE(callback.waitReceived(1));
  EXPECT_EQ(sent, 0);

  Decoded answer = decode(callback.received()[0]);
  ASSERT_TRUE(answer.parsed);
  EXPECT_EQ(answer.functionId, 8);
  ASSERT_TRUE(answer.rows);
  EXPECT_EQ(answer.rows->GetFieldInt("max_connection"), 1234);

  auto queries = server.requests(8);
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].kind, N4_KIND_LOAD_QUERY);
  // The server must record the fields in the order they were defined.
  EXPECT_EQ(queries[0].fields, (std::vector<std::string>{"plugin_id", "function_id"}));
  EXPECT_EQ(queries[0].value("plugin_id"), "n4");
  EXPECT_EQ(queries[0].value("function_id"), "25755");
}

TEST_F(ConnectionTest, SoftwareListRoundTripsTextsIntsRealsAndLongFields) {
  const std::string name = "\xB9\xC9\xC6\xB1\xBD\xBB\xD2\xD7";  // GBK
  const std::string longPath = "http://127.0.0.1/" + std::string(400, 'a') + "/pack.rar||http://127.0.0.1/b";
  PushTable list;
  list.field("vc_soft_id").field("vc_soft_name").field("l_downnumber", 'I').field("l_soft_size", 'D')
      .field("vc_newpack_downpath");
  const int rows = 300;
  // 300 rows each carry a text id from 1000 up, the same name, an integer i*7, a real of 3.5 *
  // 1048576, and a path of over 400 characters.
  for (int i = 0; i < rows; ++i) list.row({std::to_string(1000 + i), name, i * 7, 3.5 * 1048576, longPath});
  server.setSoftwareList(list);
  connectReady();

  ASSERT_EQ(sendRequest(connection.get(), N4_KIND_REQUEST, 51029, {{"vc_soft_id", "all"}, {"vc_soft_version", ""}}), 0);
  ASSERT_TRUE(callback.waitReceived(1));
  Decoded answer = decode(callback.received()[0]);
  ASSERT_TRUE(answer.parsed);
  EXPECT_EQ(answer.functionId, 51029);
  ASSERT_TRUE(answer.rows);
  ASSERT_EQ(answer.rows->GetRowCount(), rows);
  for (int i = 0; i < rows; ++i, answer.rows->NextRow()) {
    ASSERT_EQ(answer.rows->GetFieldString("vc_soft_id"), std::to_string(1000 + i));
    ASSERT_EQ(answer.rows->GetFieldString("vc_soft_name"), name);
    ASSERT_EQ(answer.rows->GetFieldInt("l_downnumber"), i * 7);
    // The integer field must also read back as its decimal text.
    ASSERT_STREQ(answer.rows->GetFieldString("l_downnumber"), std::to_string(i * 7).c_str());
    ASSERT_DOUBLE_EQ(answer.rows->GetFieldDouble("l_soft_size"), 3.5 * 1048576);
    ASSERT_EQ(answer.rows->GetFieldString("vc_newpack_downpath"), longPath);
  }
  // After 300 NextRow calls the cursor must report its end.
  EXPECT_NE(answer.rows->IsEndOfRows(), 0);
  EXPECT_EQ(server.requests(51029).at(0).value("vc_soft_id"), "all");
}

TEST_F(ConnectionTest, RequestsAreRecordedAndAnsweredAsTheProgramExpects) {
  connectReady();
  const std::string gbkId = "\xC8\xED\xBC\xFE";
  ASSERT_EQ(sendRequest(connection.get(), 0, 51030, {{"vc_soft_id", gbkId}}), 0);
  ASSERT_EQ(sendRequest(connection.get(), 0, 65010,
                        {{"vc_fundaccount", "33324551"}, {"c_oper", "1"}, {"l_depart_no_send", "1001"},
                         {"subcribe_flag", "-1"}}),
            0);
  ASSERT_EQ(sendRequest(connection.get(), 0, 20521, {{"cc", "33324551"}}), 0);
  // Waiting for the last request proves the server has all three before the two answers are
  // counted.
  ASSERT_TRUE(server.waitForRequests(20521, 1, 10s));
  ASSERT_TRUE(callback.waitReceived(2));

  std::vector<int> answered;
  for (const std::string& bytes : callback.received()) {
    Decoded answer = decode(bytes);
    ASSERT_TRUE(answer.parsed);
    EXPECT_FALSE(answer.body.empty()) << answer.functionId;
    answered.push_back(answer.functionId);
  }
  // Answers must arrive in the order of their requests.
  EXPECT_EQ(answered, (std::vector<int>{65010, 20521}));  // 51030 gets no answer
  auto counts = server.requests(51030);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].value("vc_soft_id"), gbkId);
  EXPECT_EQ(server.requests(65010).at(0).value("subcribe_flag"), "-1");
}

TEST_F(ConnectionTest, PushedNoticesArriveAsTheyWereSent) {
  connectReady();
  PushTable notices;
  notices.field("c_indextype", 'I').field("vc_title").field("l_close_second", 'I');
  notices.row({16, "\xB9\xAB\xB8\xE6", 0}).row({64, "switch", 30});
  server.push(notices);
  ASSERT_TRUE(callback.waitReceived(1));
  Decoded push = decode(callback.received()[0]);
  ASSERT_TRUE(push.parsed);
  // A push arrives with function id 20520 even though no request was sent for it.
  EXPECT_EQ(push.functionId, 20520);
  ASSERT_TRUE(push.rows);
  ASSERT_EQ(push.rows->GetRowCount(), 2);
  EXPECT_EQ(push.rows->GetFieldInt("c_indextype"), 16);
  EXPECT_STREQ(push.rows->GetFieldString("vc_title"), "\xB9\xAB\xB8\xE6");
  push.rows->NextRow();
  EXPECT_EQ(push.rows->GetFieldInt("l_close_second"), 30);
}

TEST_F(ConnectionTest, ScriptedAnswersReachTheCallbackAsScripted) {
  // 51029 gets an empty body, 65010 a malformed message, 20521 a normal answer held back 300 ms,
  // and 8 no reply at all.
  server.script(51029, FunctionScript{Reply::kEmptyBody, 0});
  server.script(65010, FunctionScript{Reply::kBadMessage, 0});
  server.script(20521, FunctionScript{Reply::kNormal, 300});
  server.script(8, FunctionScript{Reply::kNone, 0});
  connectReady();
  auto sentAt = std::chrono::steady_clock::now();
  ASSERT_EQ(sendRequest(connection.get(), 0, 8, {}), 0);
  ASSERT_EQ(sendRequest(connection.get(), 0, 51029, {}), 0);
  ASSERT_EQ(sendRequest(connection.get(), 0, 65010, {}), 0);
  ASSERT_EQ(sendRequest(connection.get(), 0, 20521, {}), 0);
  ASSERT_TRUE(callback.waitReceived(3));
  auto arrived = std::chrono::steady_clock::now();
  auto received = callback.received();
  Decoded empty = decode(received[0]);
  EXPECT_TRUE(empty.parsed);
  EXPECT_EQ(empty.functionId, 51029);
  EXPECT_TRUE(empty.body.empty());
  // received[1] is the malformed reply to 65010, and it still reaches the callback as bytes.
  EXPECT_FALSE(decode(received[1]).parsed);  // SetBuffer refuses it
  EXPECT_EQ(decode(received[2]).functionId, 20521);
  // The delayed answer arrives last, at least 300 ms after the sends.
  EXPECT_GE(arrived - sentAt, 300ms);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(callback.received().size(), 3u);  // nothing for the load query
  // Neither the malformed message nor the missing answer closes the link.
  EXPECT_EQ(callback.closes(), 0);
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(ConnectionTest, ConnectRefusesSettingsItCannotUse) {
  // These cover an empty string, a missing or empty port, a missing host, ports 0, 65536 and -1, a
  // port with letters, an unbracketed or unclosed IPv6 address, and a host with a space.
  const char* unusable[] = {"", "127.0.0.1", "127.0.0.1:", ":9000", "127.0.0.1:0", "127.0.0.1:65536",
                            "127.0.0.1:90a", "::1:9000", "[::1", "127.0.0.1:-1", "a b:80"};
  for (const char* servers : unusable) {
    SCOPED_TRACE(servers);
    Ref<N4Connection> c(NewConnection(linkSettings(servers).get()));
    // No callback is attached, so any OnClose from these attempts would go unrecorded. Refusal
    // must come from Connect itself.
    EXPECT_EQ(c->Connect(0), -1);
  }
  Ref<N4Config> secured = linkSettings(server.address());
  secured->SetString("safe", "safe_level", "ssl");
  Ref<N4Connection> c(NewConnection(secured.get()));
  EXPECT_EQ(c->Connect(0), -1);
  EXPECT_EQ(NewConnection(nullptr), nullptr);
  // None of the refused settings may reach the server at all.
  EXPECT_EQ(server.greetedLinks(), 0u);
}

TEST_F(ConnectionTest, AHostNameIsLookedUpAndEachAddressTried) {
  // "localhost" may give ::1 first, where nothing listens: the next address serves.
  ASSERT_EQ(connect("localhost:" + std::to_string(server.port())), 0);
  // Connect must succeed, and one of the looked-up addresses must reach the greeting.
  EXPECT_TRUE(callback.waitReady());
}

TEST_F(ConnectionTest, ABracketedIpv6AddressIsUsable) {
  // Connect returning 0 shows the bracketed form parses. The failure to reach the address then
  // comes as OnClose, with no OnReady.
  ASSERT_EQ(connect("[::1]:" + std::to_string(server.port())), 0);  // nothing listens there
  EXPECT_TRUE(callback.waitClosed());
  EXPECT_EQ(callback.readies(), 0);
}

TEST_F(ConnectionTest, SecondConnectAndSecondAttachAreRefused) {
  RecordingCallback other;
  connectReady();
  EXPECT_EQ(connection->Connect(0), -1);
  // The first callback stays attached, so it must be the only one ever released.
  EXPECT_EQ(connection->AttachCallback(&other), -1);
  EXPECT_EQ(connection->AttachCallback(nullptr), -1);
  connection.reset();
  ASSERT_TRUE(callback.waitReleased());
  EXPECT_EQ(other.releases(), 0);  // never taken
}

// Every way the link can fail ends in exactly one OnClose, later, on the library's
// thread, and Send is refused afterwards.
TEST_F(ConnectionTest, FailuresArriveAsOneOnCloseLater) {
  // arrange sets up the peer and returns the servers string. afterReady runs only once the link is
  // ready, and may be null.
  struct Case {
    const char* name;
    bool readyFirst;
    std::function<std::string(TestPushServer&)> arrange;  // gives the servers text
    std::function<void(TestPushServer&)> afterReady;
  };
  // A socket bound to a loopback port without listen gives a port where connections are refused.
  // It stays open until the end so no one else takes the port.
  int unlistened = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof bound;
  ASSERT_EQ(bind(unlistened, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  ASSERT_EQ(getsockname(unlistened, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  const std::string refused = "127.0.0.1:" + std::to_string(ntohs(bound.sin_port));

  const Case cases[] = {
      {"port bound without listening", false, [&](TestPushServer&) { return refused; }, nullptr},
      {"listener closed", false,
       [](TestPushServer& s) {
         s.closeListener();
         return s.address();
       },
       nullptr},
      {"reset at accept", false, [](TestPushServer& s) { s.setAcceptMode(AcceptMode::kReset); return s.address(); },
       nullptr},
      {"accepted but never greeted", false,
       [](TestPushServer& s) { s.setAcceptMode(AcceptMode::kSilent); return s.address(); }, nullptr},
      {"link dropped with FIN", true, [](TestPushServer& s) { return s.address(); },
       [](TestPushServer& s) { s.dropLinks(false); }},
      {"link dropped with RST", true, [](TestPushServer& s) { return s.address(); },
       [](TestPushServer& s) { s.dropLinks(true); }},
      {"bad frame in an answer", true,
       [](TestPushServer& s) {
         s.script(20521, FunctionScript{Reply::kBadFrame, 0});
         return s.address();
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own server, so closing its listener or changing its accept mode does not
    // affect the fixture's server.
    TestPushServer peer;
    ASSERT_TRUE(peer.start());
    RecordingCallback watcher;
    watcher.forbidThread(std::this_thread::get_id());
    const std::string servers = c.arrange(peer);
    {
      // Every case uses a 500 ms connect_timeout_ms.
      Ref<N4Connection> link(NewConnection(linkSettings(servers, {{"connect_timeout_ms", "500"}}).get()));
      ASSERT_EQ(link->AttachCallback(&watcher), 0);
      ASSERT_EQ(link->Connect(0), 0);
      if (c.readyFirst) {
        ASSERT_TRUE(watcher.waitReady());
        if (c.afterReady) c.afterReady(peer);
        // The request gives the library traffic on the failed link. In the bad-frame case it
        // triggers the scripted answer. Its result is ignored.
        sendRequest(link.get(), 0, 20521, {{"cc", "1"}});
      }
      ASSERT_TRUE(watcher.waitClosed());
      EXPECT_EQ(watcher.readies(), c.readyFirst ? 1 : 0);
      // After OnClose, Send must fail.
      EXPECT_LT(sendRequest(link.get(), 0, 20521, {}), 0);
    }
    // The release is the last report: no second OnClose can follow it.
    EXPECT_TRUE(watcher.waitReleased());
    // Exactly one OnClose must arrive, counted only after the release, when no further report can
    // come.
    EXPECT_EQ(watcher.closes(), 1);
    EXPECT_EQ(watcher.faults(), "");
  }
  // The placeholder socket is closed only after every case, which keeps its port refused
  // throughout.
  close(unlistened);
}

TEST_F(ConnectionTest, KeepalivesHoldAHealthyLinkAndCloseAStalledOne) {
  // Ten misses: a server thread held up by a busy machine is not taken for a stall.
  connectReady({{"heartbeat_interval_ms", "50"}, {"heartbeat_misses", "10"}});
  // Twelve pongs at a 50 ms interval show the link stays up well past a single miss window.
  ASSERT_TRUE(server.waitForPongs(12, 10s));  // a dozen keepalives, all answered
  EXPECT_EQ(callback.closes(), 0);
  server.setStalled(true);
  auto stalledAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(callback.waitClosed());
  // The first unanswered keepalive may have gone out just before the stall.
  EXPECT_GE(std::chrono::steady_clock::now() - stalledAt, 450ms);
  EXPECT_LT(sendRequest(connection.get(), 0, 20521, {}), 0);
}

TEST_F(ConnectionTest, SendIsRefusedBeforeReadyAndAfterClose) {
  // The server accepts but never greets, so the connection never becomes ready.
  server.setAcceptMode(AcceptMode::kSilent);
  ASSERT_EQ(connect(), 0);
  EXPECT_LT(sendRequest(connection.get(), 0, 20521, {}), 0);  // not greeted yet
  // A null message is refused with -1.
  EXPECT_EQ(connection->Send(nullptr, 0, 0x101), -1);
  EXPECT_EQ(connection->Close(), 0);
  // A second Close also returns 0.
  EXPECT_EQ(connection->Close(), 0);
  EXPECT_LT(sendRequest(connection.get(), 0, 20521, {}), 0);
  connection.reset();
  ASSERT_TRUE(callback.waitReleased());  // the last report, were there any
  // A Close from the caller ends every report, including any OnClose that would have followed.
  EXPECT_EQ(callback.reports(), 0);  // no OnClose after Close
}

TEST_F(ConnectionTest, CloseInsideAReportEndsTheReports) {
  std::atomic<int> sendAfterClose{0};
  callback.onReceived = [&](N4Connection* c, const std::string&) {
    // The first report closes the link from inside itself. The Send right after must fail, and the
    // two later pushes must never be reported.
    EXPECT_EQ(c->Close(), 0);
    sendAfterClose = sendRequest(c, 0, 20521, {});
  };
  connectReady();
  PushTable rows;
  rows.field("c_indextype", 'I').row({16});
  server.push(rows);
  server.push(rows);
  server.push(rows);
  ASSERT_TRUE(callback.waitReceived(1));
  // The server sees the link drop, which shows the close inside the report took effect.
  ASSERT_TRUE(server.waitForOpenLinks(0, 10s));  // the link went down
  connection.reset();
  ASSERT_TRUE(callback.waitReleased());  // the last report, were there any
  EXPECT_EQ(callback.received().size(), 1u);
  EXPECT_EQ(callback.closes(), 0);
  EXPECT_LT(sendAfterClose, 0);
}

TEST_F(ConnectionTest, FinalReleaseInsideAReportFreesAfterIt) {
  callback.onReceived = [&](N4Connection* c, const std::string&) {
    c->Release();  // the test's reference, handed over below
  };
  connectReady();
  N4Connection* handedOver = connection.get();
  // The extra reference is the one handed over. After reset it is the only one left, so the
  // Release in the report is the final one.
  handedOver->AddRef();
  connection.reset();  // the report's Release is now the last one
  PushTable rows;
  rows.field("c_indextype", 'I').row({16});
  server.push(rows);
  ASSERT_TRUE(callback.waitReleased());
  EXPECT_EQ(callback.received().size(), 1u);
  // The object must be freed after the report returns, which also closes the server's link.
  EXPECT_TRUE(server.waitForOpenLinks(0, 10s));
}

TEST_F(ConnectionTest, CloseAndReleaseFromAnotherThreadDoNotWaitForARunningReport) {
  std::promise<void> entered;
  std::promise<void> leave;
  std::shared_future<void> mayLeave = leave.get_future().share();
  std::atomic<bool> running{false};
  // The report blocks on mayLeave, so Close and the release happen while it is still running.
  callback.onReceived = [&](N4Connection*, const std::string&) {
    running = true;
    entered.set_value();
    mayLeave.wait();
    running = false;
  };
  connectReady();
  PushTable rows;
  rows.field("c_indextype", 'I').row({16});
  server.push(rows);
  server.push(rows);
  // Only the first push has been reported when the test thread goes on. The second is queued
  // behind the blocked report.
  entered.get_future().wait();

  within(std::chrono::seconds(20), "Close and Release during a report", [&] {
    EXPECT_EQ(connection->Close(), 0);
    connection.reset();
  });
  // running still being true proves Close and reset returned without waiting for the report.
  EXPECT_TRUE(running);                 // both returned while the report ran
  EXPECT_EQ(callback.releases(), 0);    // and the callback waits for its end
  leave.set_value();
  ASSERT_TRUE(callback.waitReleased());
  // The second push, queued before Close, is never reported.
  EXPECT_EQ(callback.received().size(), 1u);  // no report started after Close
}

TEST_F(ConnectionTest, ReleaseUnderTheCallersLockWhileAReportWaitsForIt) {
  // A report that takes the caller's lock, and a caller that releases under it:
  // the release must not wait for the report.
  std::mutex callersLock;
  // The report waits for the caller's lock, and the test thread holds that lock while releasing. A
  // release that waited for the report would deadlock, and within would abort.
  std::promise<void> entered;
  callback.onReceived = [&](N4Connection*, const std::string&) {
    entered.set_value();
    std::lock_guard<std::mutex> lock(callersLock);
  };
  connectReady();
  PushTable rows;
  rows.field("c_indextype", 'I').row({16});
  within(std::chrono::seconds(20), "Release under the caller's lock", [&] {
    std::lock_guard<std::mutex> lock(callersLock);
    server.push(rows);
    entered.get_future().wait();
    // The report is known to be running here, waiting for callersLock.
    connection.reset();
  });
  ASSERT_TRUE(callback.waitReleased());
}

TEST_F(ConnectionTest, SendWorksFromManyThreadsAtOnce) {
  connectReady();
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<std::thread> senders;
  std::atomic<int> failures{0};
  // Four threads send 50 requests each on one connection, with ids t*1000+i that are unique across
  // threads.
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (sendRequest(connection.get(), 0, 51030, {{"vc_soft_id", std::to_string(t * 1000 + i)}}) != 0) ++failures;
      }
    });
  }
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(failures, 0);
  ASSERT_TRUE(server.waitForRequests(51030, kThreads * kEach, 10s));
  std::vector<bool> seen(kThreads * 1000, false);
  // seen has 4000 slots, and at() throws on an id outside them.
  for (const auto& request : server.requests(51030)) seen.at(std::stoi(request.value("vc_soft_id"))) = true;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) EXPECT_TRUE(seen[t * 1000 + i]) << t << "/" << i;
  }
}

TEST_F(ConnectionTest, AServerRestartedOnTheSamePortTakesNewLinks) {
  connectReady();
  const uint16_t port = server.port();
  // Stopping the server must end the first connection with OnClose.
  server.stop();
  ASSERT_TRUE(callback.waitClosed());
  // The restarted server takes the same port, and a new connection to it must reach ready.
  ASSERT_TRUE(server.start(port));
  RecordingCallback again;
  {
    Ref<N4Connection> second(NewConnection(linkSettings(server.address()).get()));
    ASSERT_EQ(second->AttachCallback(&again), 0);
    ASSERT_EQ(second->Connect(0), 0);
    EXPECT_TRUE(again.waitReady());
  }
  // The block has ended, so the second connection is gone and its callback must be released.
  EXPECT_TRUE(again.waitReleased());
}

TEST_F(ConnectionTest, AConnectionNeverConnectedReleasesItsCallbackOnce) {
  // Connect is never called. Only the callback is attached, and the release follows from dropping
  // the last reference.
  connection = Ref<N4Connection>(NewConnection(linkSettings(server.address()).get()));
  attached = connection->AttachCallback(&callback) == 0;
  ASSERT_TRUE(attached);
  connection.reset();
  EXPECT_EQ(callback.releases(), 1);  // at once, on the releasing thread
}

}  // namespace
