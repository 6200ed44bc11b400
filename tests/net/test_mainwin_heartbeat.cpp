// The main window's heartbeat against the real test push server, with a short
// period: answered heartbeats keep the link, an unanswered one or a lost server
// makes the window reconnect, and retrying costs no threads or descriptors. The
// link is a process-wide singleton: ctest runs every case on its own.
#include "GuiEventually.h"
#include "LinkProgramFolder.h"
#include "LogCapture.h"
#include "app/Mainwin.h"
#include "net/ConnectMgr.h"
#include "net/notices/PushmsgMgr.h"

#include <QDir>

#include <TestPushServer.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using n4sdk::testserver::FunctionScript;
using n4sdk::testserver::Reply;
using n4sdk::testserver::TestPushServer;

namespace {

constexpr int kHeartbeatMs = 150;
const QString kUnanswered = QStringLiteral("[网络连接]心跳包发包和收包不匹配，说明连接有问题，重新连接");
const QString kNoConnection = QStringLiteral("[网络连接]发送心跳包时，发现pConn为NULL，调用重连");
const QString kReconnect = QStringLiteral("[网络连接]CConnectMgr::ReConnectToServer 断线重连");
const QString kRaceFailed = QStringLiteral("[网络连接]测速失败: ");

// The program folder with the one server, the window as the link's receiver and a
// heartbeat every kHeartbeatMs; nothing else of the window's timers runs.
class Heartbeat : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ready());
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(folder_.writeServers({server_.address()}));
    folder_.configureLink(LinkProgramFolder::LinkConfig::kOwnManager);
    CPushmsgMgr::SetWorkerWaits(std::chrono::hours(1), std::chrono::hours(1));
    Mainwin::TimerIntervals intervals;
    intervals.heartbeatMs = kHeartbeatMs;
    intervals.statusPollMs = intervals.missingReminderFirstMs = intervals.updateReminderFirstMs =
        intervals.reminderRepeatMs = 3600 * 1000;
    Mainwin::SetTimerIntervals(intervals);
    win_ = std::make_unique<Mainwin>();
    link_ = CConnectMgr::GetInstance(win_.get());
    ASSERT_TRUE(HoldTheLoopUntilTheRaceIsWon());
    ASSERT_TRUE(GuiEventually([&] { return Requests(TestPushServer::kSubscribe) >= 1; }));
  }

  // A tick that finds no connection reruns the race, and on a loaded machine one may
  // read "none" just before the first winner is stored: the rerun's winner then
  // replaces the link after the test has begun to count. So the event loop, and
  // with it every tick, is held while a race is under way; only a failed race lets
  // the next tick rerun it. The winner is then the last race's.
  bool HoldTheLoopUntilTheRaceIsWon() {
    int failed = 0;
    return testwait::PollUntil([&] { return link_->GetConnection() != nullptr; }, 60s, [&] {
      if (log_.Count(kRaceFailed) == failed) {
        std::this_thread::sleep_for(2ms);  // the loop stays held
        return;
      }
      failed = log_.Count(kRaceFailed);
      const int races = log_.Count(kReconnect);
      GuiEventually([&] { return log_.Count(kReconnect) > races; });
    });
  }

  size_t Requests(int functionId) const { return server_.requests(functionId).size(); }

  LinkProgramFolder folder_;
  TestPushServer server_;
  LogCapture log_;
  std::unique_ptr<Mainwin> win_;
  CConnectMgr* link_ = nullptr;
};

TEST_F(Heartbeat, AnsweredHeartbeatsKeepTheLinkOneUnansweredReconnects) {
  // A race that failed on a slow machine was rerun by a tick that found no
  // connection: the counts start once the link is up.
  const int emptyTicks = log_.Count(kNoConnection);
  const int reconnects = log_.Count(kReconnect);
  const size_t links = server_.greetedLinks();
  const size_t heartbeats = Requests(TestPushServer::kHeartbeat);
  ASSERT_TRUE(GuiEventually([&] { return Requests(TestPushServer::kHeartbeat) >= heartbeats + 8; }));
  EXPECT_EQ(log_.Count(kUnanswered), 0);
  EXPECT_EQ(log_.Count(kReconnect), reconnects);
  EXPECT_EQ(server_.greetedLinks(), links);

  // The server goes silent on heartbeats only: the tick after the first unanswered
  // one reconnects, and still sends its own heartbeat on the link it has.
  server_.script(TestPushServer::kHeartbeat, FunctionScript{Reply::kNone, 0});
  const size_t sentBefore = Requests(TestPushServer::kHeartbeat);
  ASSERT_TRUE(GuiEventually([&] { return log_.Count(kUnanswered) >= 1; }));
  EXPECT_GT(log_.Count(kReconnect), reconnects);
  ASSERT_TRUE(GuiEventually([&] { return Requests(TestPushServer::kHeartbeat) >= sentBefore + 2; }));
  // Answered again, the ticks stop rerunning the race, so one that takes longer
  // than a period on a loaded machine still gets to its winner: a new connection,
  // asked for the list and subscribed.
  server_.script(TestPushServer::kHeartbeat, FunctionScript{Reply::kNormal, 0});
  ASSERT_TRUE(GuiEventually(
      [&] { return server_.greetedLinks() >= links + 1 && Requests(TestPushServer::kSubscribe) >= 2; }));
  EXPECT_EQ(log_.Count(kNoConnection), emptyTicks);
}

// Each new connection starts with a clean slate: the heartbeat that went unanswered
// while the server was away does not reconnect the link that replaced it.
TEST_F(Heartbeat, AServerBackOnItsPortGivesANewConnectionListAndSubscription) {
  const uint16_t port = server_.port();
  const size_t lists = Requests(TestPushServer::kSoftwareInfo);
  // The last heartbeat before the server goes is left unanswered.
  server_.script(TestPushServer::kHeartbeat, FunctionScript{Reply::kNone, 0});
  const size_t heartbeatsBefore = Requests(TestPushServer::kHeartbeat);
  ASSERT_TRUE(GuiEventually([&] { return Requests(TestPushServer::kHeartbeat) > heartbeatsBefore; }));
  server_.stop();
  ASSERT_TRUE(GuiEventually([&] { return log_.Count(kNoConnection) >= 3; }));
  EXPECT_EQ(link_->GetConnection(), nullptr);
  EXPECT_GE(log_.Count(kUnanswered), 1);

  server_.script(TestPushServer::kHeartbeat, FunctionScript{Reply::kNormal, 0});
  ASSERT_TRUE(server_.start(port));
  ASSERT_TRUE(GuiEventually([&] {
    return link_->GetConnection() && Requests(TestPushServer::kSoftwareInfo) > lists &&
           Requests(TestPushServer::kSubscribe) >= 2;
  }));
  // From here on, with the new connection asked for its list, any reconnect is one
  // for nothing.
  const int unanswered = log_.Count(kUnanswered);
  const int reconnects = log_.Count(kReconnect);
  const size_t heartbeats = Requests(TestPushServer::kHeartbeat);
  EXPECT_TRUE(GuiEventually([&] { return log_.Count(QStringLiteral("[主推相关]收到软件信息返回包")) >= 2; }));
  // Four answered heartbeats (each checked by the tick after it), however long a
  // loaded machine takes to send them.
  ASSERT_TRUE(GuiEventually([&] { return Requests(TestPushServer::kHeartbeat) >= heartbeats + 5; }));
  EXPECT_EQ(log_.Count(kUnanswered), unanswered);
  EXPECT_EQ(log_.Count(kReconnect), reconnects);
}

size_t Entries(const char* folder) {
  return QDir(QLatin1String(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
}

TEST_F(Heartbeat, AServerThatNeverComesBackIsRetriedWithoutGrowth) {
  server_.stop();
  ASSERT_TRUE(GuiEventually([&] { return log_.Count(kNoConnection) >= 5; }));
  const size_t descriptors = Entries("/proc/self/fd");
  const size_t threads = Entries("/proc/self/task");
  const int retries = log_.Count(kNoConnection);
  ASSERT_TRUE(GuiEventually([&] { return log_.Count(kNoConnection) >= retries + 40; }, 60s));
  // A little slack for a connect still under way when counted.
  EXPECT_LE(Entries("/proc/self/fd"), descriptors + 2);
  EXPECT_LE(Entries("/proc/self/task"), threads + 1);
  EXPECT_EQ(link_->GetConnection(), nullptr);
}

}  // namespace
