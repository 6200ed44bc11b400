// The server link against test push servers on loopback, with the race's real
// 3000 ms time-out. The link is a process-wide singleton: ctest runs every case in
// a process of its own.
#include "FakeReceiver.h"
#include "GuiEventually.h"
#include "LinkProgramFolder.h"
#include "LogCapture.h"
#include "RaceServer.h"
#include "n4sdk/n4packer.h"
#include "net/ConnectMgr.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using n4sdk::testserver::FunctionScript;
using n4sdk::testserver::PushTable;
using n4sdk::testserver::Reply;
using n4sdk::testserver::TestPushServer;

namespace {

// A request as the main window writes one: text fields, body in item 8.
int SendRequest(N4Connection* connection, int functionId, const std::vector<std::pair<const char*, const char*>>& fields) {
  const N4Ref<N4Message> message = HoldN4(NewESBMessage(1));
  const N4Ref<N4Packer> packer = HoldN4(NewPacker(32));
  message->Prepare(0, functionId);
  packer->Begin();
  for (const auto& field : fields) packer->DefineField(field.first, 'S', 255, 4);
  for (const auto& field : fields) packer->AppendString(field.second);
  packer->End();
  message->GetItem(TAG_MESSAGE_BODY)->SetRawData(packer->GetBuffer(), packer->GetLength());
  return connection->Send(message.get(), 0, 0x101);
}

const QString kOk = QStringLiteral("[网络连接]CConnectMgr::on_speed_ok 服务器连接成功");
const QString kLost = QStringLiteral("[网络连接]CConnectMgr::on_connection_event 断线回调");
const QString kRerun = QStringLiteral("[网络连接]CConnectMgr::ReConnectToServer 断线重连");
const QString kFailed = QStringLiteral("[网络连接]测速失败: error_no: ");

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool used = false;
    ASSERT_FALSE(used) << "the link is a singleton: run each case in a process of its own (ctest does)";
    used = true;
  }

  // The link over `addresses`, read from a packed "siteinfo.ini.rar" by the
  // configuration manager of a program folder of the test's own.
  CConnectMgr* Link(const std::vector<std::string>& addresses) {
    EXPECT_TRUE(folder.ready());
    EXPECT_TRUE(folder.writeServers(addresses));
    folder.configureLink(LinkProgramFolder::LinkConfig::kOwnManager);
    return CConnectMgr::GetInstance(&receiver);
  }

  CConnectMgr* LinkTo(TestPushServer& server) {
    CConnectMgr* link = Link({server.address()});
    EXPECT_TRUE(GuiEventually([&] { return link->GetConnection() != nullptr && receiver.sendReq == 1; }));
    return link;
  }

  void TearDown() override { EXPECT_EQ(receiver.offGuiThread, 0); }

  LogCapture log;
  FakeReceiver receiver{FakeReceiver::OnNewConnection::kCountOnly};
  LinkProgramFolder folder;
};

TEST_F(LinkTest, RacesTheListedServersAndKeepsTheWinner) {
  // Three servers, the second unreachable: one failure line with -3 for it, the
  // first to answer wins, and nothing more is reported.
  RaceServer silent(Plan(ServerPlan::kNoAnswer));
  RaceServer unreachable(Plan(ServerPlan::kRefused));
  RaceServer answering(Answer(0, 1000, 50));
  const auto start = TestClock::now();
  CConnectMgr* link = Link({silent.address(), unreachable.address(), answering.address()});
  EXPECT_EQ(CConnectMgr::GetInstance(), link);
  FakeReceiver later(FakeReceiver::OnNewConnection::kCountOnly);
  EXPECT_EQ(CConnectMgr::GetInstance(&later), link) << "a later receiver is not used";

  ASSERT_TRUE(GuiEventually([&] { return link->GetConnection() != nullptr && receiver.sendReq == 1; }));
  EXPECT_LT(MsSince(start), 3000 + 5000);
  EXPECT_EQ(log.Count(kOk), 1);
  EXPECT_EQ(log.Count(QStringLiteral("[网络连接]测速失败: error_no: -3, error_info: 连接已经断开")), 1);
  EXPECT_TRUE(silent.push()->waitForOpenLinks(0, 10s));
  EXPECT_EQ(answering.push()->openLinks(), 1u);
  EXPECT_EQ(answering.push()->requests(TestPushServer::kLoadQuery).size(), 1u);

  SpinFor(4000ms);  // past the race's time-out: the decision stands
  EXPECT_EQ(log.Count(kFailed), 1);
  EXPECT_EQ(log.Count(kOk), 1);
  EXPECT_EQ(receiver.sendReq, 1);
  EXPECT_EQ(answering.push()->openLinks(), 1u);
}

TEST_F(LinkTest, EveryServerFailingLeavesTheLinkDown) {
  RaceServer silent(Plan(ServerPlan::kNoAnswer));
  RaceServer empty(Plan(ServerPlan::kEmptyBody));
  const auto start = TestClock::now();
  CConnectMgr* link = Link({silent.address(), empty.address()});
  ASSERT_TRUE(GuiEventually([&] { return log.Count(kFailed) == 2; }));
  EXPECT_GE(MsSince(start), 3000);
  EXPECT_EQ(log.Count(QStringLiteral("[网络连接]测速失败: error_no: -4, error_info: 测速超时")), 2);
  SpinFor(1000ms);
  EXPECT_EQ(link->GetConnection(), nullptr);
  EXPECT_EQ(receiver.sendReq, 0);
  EXPECT_EQ(log.Count(kFailed), 2);
}

TEST_F(LinkTest, NoServersListedNothingHappens) {
  CConnectMgr* link = Link({});
  SpinFor(3500ms);
  EXPECT_EQ(link->GetConnection(), nullptr);
  EXPECT_EQ(log.Count(kFailed), 0);
  EXPECT_EQ(log.Count(QStringLiteral("[网络连接]CConnectMgr::启动测速 start_speed end")), 1);
}

TEST_F(LinkTest, ALostLinkRacesAgainAndTheHeartbeatReconnectsLater) {
  TestPushServer server;
  ASSERT_TRUE(server.start());
  const uint16_t port = server.port();
  CConnectMgr* link = LinkTo(server);

  server.stop();
  ASSERT_TRUE(GuiEventually([&] { return log.Count(kRerun) == 1; }));
  EXPECT_EQ(log.Count(kLost), 1);
  EXPECT_LT(log.IndexOf(kLost), log.IndexOf(kRerun));
  EXPECT_EQ(link->GetConnection(), nullptr);
  ASSERT_TRUE(GuiEventually([&] { return log.Count(QStringLiteral("error_no: -3")) == 1; }));
  EXPECT_EQ(link->GetConnection(), nullptr);

  // Back on the same port; the heartbeat finds no connection and asks again.
  ASSERT_TRUE(server.start(port));
  link->ReConnectToServer();
  ASSERT_TRUE(GuiEventually([&] { return link->GetConnection() != nullptr; }));
  ASSERT_TRUE(GuiEventually([&] { return receiver.sendReq == 2; }));
  EXPECT_EQ(log.Count(kLost), 1);
  EXPECT_EQ(server.openLinks(), 1u);
}

TEST_F(LinkTest, ACloseReportedJustBeforeANewWinnerLeavesTheWinnerLive) {
  TestPushServer server;
  ASSERT_TRUE(server.start());
  const uint16_t port = server.port();
  CConnectMgr* link = LinkTo(server);
  N4Connection* first = link->GetConnection();

  // The live connection closes; its report waits for the GUI thread, which runs no
  // events meanwhile, while a rerun (the heartbeat's) stores a new winner.
  server.stop();
  ASSERT_TRUE(Eventually([&] { return log.Count(kLost) == 1; }));
  ASSERT_TRUE(server.start(port));
  link->ReConnectToServer();
  ASSERT_TRUE(Eventually([&] { return link->GetConnection() != first; }));
  N4Connection* second = link->GetConnection();
  ASSERT_NE(second, nullptr);

  // The report names the connection that closed: the new winner stays.
  ASSERT_TRUE(GuiEventually([&] { return receiver.sendReq == 2; }));
  SpinFor(1000ms);
  EXPECT_EQ(link->GetConnection(), second);
  EXPECT_EQ(log.Count(kRerun), 1) << "only the heartbeat's";
  EXPECT_EQ(log.Count(kOk), 2);
  EXPECT_EQ(receiver.sendReq, 2);
  EXPECT_EQ(server.openLinks(), 1u);
}

TEST_F(LinkTest, AnErrorOnTheLiveConnectionRacesAgain) {
  TestPushServer server;
  server.script(TestPushServer::kSoftwareInfo, FunctionScript{Reply::kBadMessage, 0});
  ASSERT_TRUE(server.start());
  CConnectMgr* link = LinkTo(server);
  N4Connection* first = link->GetConnection();

  ASSERT_GE(SendRequest(first, CConnectMgr::FUNC_SOFTWARE_INFO, {{"vc_soft_id", "all"}, {"vc_soft_version", ""}}), 0);
  ASSERT_TRUE(GuiEventually([&] { return receiver.sendReq == 2; }));
  EXPECT_EQ(log.Count(QStringLiteral("[网络连接]CConnectMgr::on_error_fn 主推后台连接断了，重新连接")), 1);
  EXPECT_EQ(log.Count(kRerun), 1);
  EXPECT_NE(link->GetConnection(), nullptr);
  EXPECT_TRUE(server.waitForOpenLinks(1, 10s));
  EXPECT_EQ(server.greetedLinks(), 2u);
}

TEST_F(LinkTest, ANewWinnerTakesThePlaceOfTheLiveConnection) {
  TestPushServer server;
  ASSERT_TRUE(server.start());
  CConnectMgr* link = LinkTo(server);

  // The heartbeat asks for a new race and still sends on the held connection.
  link->ReConnectToServer();
  N4Connection* held = link->GetConnection();
  ASSERT_NE(held, nullptr);
  EXPECT_GE(SendRequest(held, CConnectMgr::FUNC_HEARTBEAT, {{"cc", "33324551"}}), 0);

  ASSERT_TRUE(GuiEventually([&] { return receiver.sendReq == 2; }));
  EXPECT_TRUE(server.waitForRequests(TestPushServer::kHeartbeat, 1, 10s));
  // The replaced one is closed and released on the GUI thread, without a report.
  ASSERT_TRUE(GuiEventually([&] { return server.openLinks() == 1 && server.greetedLinks() == 2; }));
  SpinFor(500ms);
  EXPECT_EQ(log.Count(kLost), 0);
  EXPECT_EQ(server.openLinks(), 1u);
  EXPECT_NE(link->GetConnection(), nullptr);
}

TEST_F(LinkTest, RoutesReceivedMessagesByFunctionId) {
  TestPushServer server;
  server.setSoftwareList(PushTable().field("vc_soft_id").field("vc_soft_name").row({"11", "a"}).row({"16", "b"}));
  ASSERT_TRUE(server.start());
  CConnectMgr* link = LinkTo(server);
  N4Connection* live = link->GetConnection();

  ASSERT_GE(SendRequest(live, CConnectMgr::FUNC_SOFTWARE_INFO, {{"vc_soft_id", "all"}, {"vc_soft_version", ""}}), 0);
  ASSERT_GE(SendRequest(live, CConnectMgr::FUNC_SUBSCRIBE,
                        {{"vc_fundaccount", "33324551"}, {"c_oper", "1"}, {"l_depart_no_send", "1001"},
                         {"subcribe_flag", "-1"}}),
            0);
  // A load answer on the winning connection is no message of the link's.
  ASSERT_GE(SendRequest(live, TestPushServer::kLoadQuery, {{"plugin_id", "n4"}, {"function_id", "25755"}}), 0);
  ASSERT_GE(SendRequest(live, CConnectMgr::FUNC_HEARTBEAT, {{"cc", "33324551"}}), 0);
  ASSERT_TRUE(server.waitForRequests(TestPushServer::kHeartbeat, 1, 10s));
  server.push(PushTable().field("c_indextype", 'I').field("vc_title").row({16, "t"}).row({64, "u"}).row({2, "v"}));

  ASSERT_TRUE(GuiEventually([&] { return receiver.heartbeatAnswered; }));
  ASSERT_TRUE(GuiEventually([&] {
    return log.Count(QStringLiteral("[主推相关]收到个股资讯公告")) == 1 &&
           log.Count(QStringLiteral("[软件信息相关]收到服务器软件信息为：vc_soft_id=16,")) == 1 &&
           log.Count(QStringLiteral("[主推相关]主推订阅成功，收到返回包")) == 1;
  }));
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]收到软件信息返回包")), 1);
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]收到主推包")), 1);
  EXPECT_LT(log.IndexOf(QStringLiteral("[主推相关]收到软件信息返回包")),
            log.IndexOf(QStringLiteral("[软件信息相关]收到服务器软件信息为：vc_soft_id=11,")));
  EXPECT_LT(log.IndexOf(QStringLiteral("[主推相关]收到主推包")), log.IndexOf(QStringLiteral("[主推相关]收到公司公告")));
  // Routing, subscription answer and the three notice rows (16, 64, 2).
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]")), 6) << log.Lines().join('\n').toStdString();

  // An empty body is dropped before the routing.
  server.script(TestPushServer::kSoftwareInfo, FunctionScript{Reply::kEmptyBody, 0});
  ASSERT_GE(SendRequest(live, CConnectMgr::FUNC_SOFTWARE_INFO, {{"vc_soft_id", "all"}, {"vc_soft_version", ""}}), 0);
  ASSERT_TRUE(server.waitForRequests(TestPushServer::kSoftwareInfo, 2, 10s));
  SpinFor(500ms);
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]收到软件信息返回包")), 1);
  EXPECT_EQ(link->GetConnection(), live);
}

// The receiver is reached by name: each slot and the invokable it lacks leaves a log
// line naming it, instead of a link that silently reaches nobody.
TEST_F(LinkTest, AReceiverLackingTheLinksMethodsIsLoggedForEach) {
  QObject bare;
  CConnectMgr* link = CConnectMgr::GetInstance(&bare);
  for (const char* slot : {"OnReceiveAutopushMsg(CommonNotice*)", "SendReqToServer()",
                           "UpdateSoftwareIconStatus(bool)", "slots_DownloadQuillonUpdateFile()"}) {
    EXPECT_EQ(log.Count(QStringLiteral("[网络连接]CConnectMgr 接收者没有槽 %1，信号未连接").arg(QLatin1String(slot))), 1)
        << slot;
  }
  const QString unanswered = QStringLiteral("[网络连接]CConnectMgr 接收者没有 SetHeartbeatAnswered(bool)，心跳应答未送达");
  EXPECT_EQ(log.Count(unanswered), 0);
  link->DispatchPacket(nullptr, CConnectMgr::FUNC_HEARTBEAT);
  EXPECT_TRUE(GuiEventually([&] { return log.Count(unanswered) == 1; }));
}

}  // namespace
