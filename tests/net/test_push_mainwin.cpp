// The main window as the link's receiver: what it sends on every new live
// connection, and that it hands pushed notices to the notice manager. The link is a process-wide singleton: ctest runs every case on its own.
#include "GuiEventually.h"
#include "LogCapture.h"
#include "TestProgramFolder.h"
#include "app/CConfigManager.h"
#include "app/Mainwin.h"
#include "net/ConnectMgr.h"
#include "net/notices/PushmsgMgr.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <TestPushServer.h>
#include <gtest/gtest.h>

using n4sdk::testserver::PushTable;
using n4sdk::testserver::RecordedRequest;
using n4sdk::testserver::TestPushServer;

namespace {

// The function ids the window sent, load queries of the race left out.
std::vector<int> Sent(const TestPushServer& server) {
  std::vector<int> ids;
  for (const RecordedRequest& request : server.requests()) {
    if (request.functionId != TestPushServer::kLoadQuery) ids.push_back(request.functionId);
  }
  return ids;
}

TEST(MainwinServerLink, EveryNewConnectionAsksForTheListThenSubscribes) {
  TestProgramFolder folder;
  QTemporaryDir keyDir;
  ASSERT_TRUE(folder.copyFromBuild(QStringLiteral("liblx_common_z.so")));
  qputenv("QUILLON_REGISTRY", folder.path(QStringLiteral("registry")).toUtf8());
  qputenv("QUILLON_KEY_FILE", (keyDir.path() + QStringLiteral("/key")).toUtf8());
  TestPushServer server;
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(folder.writePacked(QStringLiteral("conf/siteinfo.ini.rar"),
                                 "[siteinfo]\nservercount=1\nserver1=" + QByteArray(server.address().c_str()) + "\n"));
  CConfigManager config;
  CConnectMgr::SetSiteInfoConfig(config.GetConfig(QStringLiteral("siteinfo.ini.rar")));
  LogCapture log;
  CPushmsgMgr::SetWorkerWaits(10ms, 10ms);
  Mainwin win;
  CConnectMgr* link = CConnectMgr::GetInstance(&win);

  ASSERT_TRUE(GuiEventually([&] { return Sent(server).size() == 2; }));
  EXPECT_EQ(Sent(server), std::vector<int>({TestPushServer::kSoftwareInfo, TestPushServer::kSubscribe}));

  // The window queues both notices with the manager; kinds without a pop-up yet
  // are taken off the queue and freed (the sanitizer build sees a leak).
  server.push(PushTable().field("c_indextype", 'I').field("l_close_second", 'I').row({16, 0}).row({64, 7}));
  ASSERT_TRUE(GuiEventually([&] { return log.Count(QStringLiteral("目前的浮出队列个数为")) == 2; }));
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]塞到UI线程的浮出列表中，准备浮出提醒 end")), 2);
  EXPECT_TRUE(GuiEventually([&] { return log.Count(QStringLiteral("[主推相关]目前浮出框的队列个数是：0")) >= 1; }));

  // The link is lost and raced again: the new connection is asked the same.
  server.dropLinks(false);
  ASSERT_TRUE(GuiEventually([&] { return Sent(server).size() == 4 && link->GetConnection() != nullptr; }));
  EXPECT_EQ(Sent(server), std::vector<int>({TestPushServer::kSoftwareInfo, TestPushServer::kSubscribe,
                                            TestPushServer::kSoftwareInfo, TestPushServer::kSubscribe}));
  EXPECT_EQ(server.greetedLinks(), 2u);
}

}  // namespace
