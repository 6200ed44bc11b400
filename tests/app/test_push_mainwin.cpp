// The main window as the link's receiver: what it sends on every new live
// connection, and that pushed notices reach the screen as the pop-up of their kind.
// The link is a process-wide singleton: ctest runs every case on its own.
#include "GuiEventually.h"
#include "LinkProgramFolder.h"
#include "LogCapture.h"
#include "NoticeRows.h"
#include "app/Mainwin.h"
#include "net/ConnectMgr.h"
#include "net/notices/PushmsgMgr.h"
#include "platform/Gbk.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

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

// The window and the link to one test push server, the notice manager's waits short.
class MainwinLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ready());
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(folder.writeServers({server.address()}));
    ASSERT_TRUE(folder.writeStockCodes("600000,000001"));
    folder.configureLink(LinkProgramFolder::LinkConfig::kProgramManager);
    CPushmsgMgr::SetWorkerWaits(10ms, 10ms);
    win = std::make_unique<Mainwin>();
    link = CConnectMgr::GetInstance(win.get());
  }

  void TearDown() override { CPushmsgMgr::SetClock(nullptr); }

  LinkProgramFolder folder;
  TestPushServer server;
  LogCapture log;
  std::unique_ptr<Mainwin> win;
  CConnectMgr* link = nullptr;
};

TEST_F(MainwinLinkTest, EveryNewConnectionAsksForTheListThenSubscribes) {
  ASSERT_TRUE(GuiEventually([&] { return Sent(server).size() == 2; }));
  EXPECT_EQ(Sent(server), std::vector<int>({TestPushServer::kSoftwareInfo, TestPushServer::kSubscribe}));

  // The window queues both notices with the manager, which shows the first.
  server.push(PushTable().field("c_indextype", 'I').field("l_close_second", 'I').row({16, 0}).row({64, 7}));
  ASSERT_TRUE(GuiEventually([&] { return log.Count(QStringLiteral("目前的浮出队列个数为")) == 2; }));
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]塞到UI线程的浮出列表中，准备浮出提醒 end")), 2);
  EXPECT_TRUE(GuiEventually([&] { return log.Count(QStringLiteral("[主推相关]浮出公司公告")) == 1; }));

  // The link is lost and raced again: the new connection is asked the same.
  server.dropLinks(false);
  ASSERT_TRUE(GuiEventually([&] { return Sent(server).size() == 4 && link->GetConnection() != nullptr; }));
  EXPECT_EQ(Sent(server), std::vector<int>({TestPushServer::kSoftwareInfo, TestPushServer::kSubscribe,
                                            TestPushServer::kSoftwareInfo, TestPushServer::kSubscribe}));
  EXPECT_EQ(server.greetedLinks(), 2u);
}

// ---- pushed notices on the screen ----

QDialog* ShownNotice(const char* objectName) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String(objectName) && widget->isVisible()) return qobject_cast<QDialog*>(widget);
  }
  return nullptr;
}

bool Made(const char* objectName) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String(objectName)) return true;
  }
  return false;
}

QString Text(const QDialog& dialog, const char* label) {
  return dialog.findChild<QLabel*>(QLatin1String(label))->text();
}

std::string Gbk(const char* utf8) { return quillon::toGbk(QString::fromUtf8(utf8)).toStdString(); }

struct Pushed {
  int kind;
  const char* title;
  const char* content;
  const char* softId;  // kinds 32 and 64
  const char* dialog;  // its form's object name
};

const Pushed kNews = {2, "平安银行发布公告", "<b>600000</b> 年报", "", "pushmsgzixunnotice"};
const Pushed kCompany = {16, "关于客户服务升级的公告", "服务升级期间部分功能暂停", "", "pushmsgcompanynotice"};
const Pushed kUpgrade = {32, "快速交易有新版本", "快速交易 1.8.0 已发布", "1002", "pushmsgupdatenotice"};
const Pushed kSwitch = {64, "请切换到备用交易系统", "主站维护, 请使用网上交易", "1001", "pushmsgsoftwarenotice"};

// The rows of one 20520 body, one per notice, each held for a minute.
PushTable PushedRows(std::initializer_list<const Pushed*> notices) {
  PushTable rows = NoticeTable();
  for (const Pushed* n : notices) {
    rows.row({n->kind, Gbk(n->title), Gbk(n->content), 60, "gsgg0001", "20240105", "600000", n->softId, "9.9.9"});
  }
  return rows;
}

// Waits for the pop-up of `n` and checks its texts; answers it (null when it did not come).
QDialog* WaitForPopup(const Pushed& n) {
  QDialog* popup = nullptr;
  EXPECT_TRUE(GuiEventually([&] { return (popup = ShownNotice(n.dialog)) != nullptr; })) << n.dialog;
  if (!popup) return nullptr;
  EXPECT_EQ(Text(*popup, "pushmsg_title"), QString::fromUtf8(n.title)) << n.dialog;
  EXPECT_EQ(Text(*popup, "pushmsg_content"), QString::fromUtf8(n.content)) << n.dialog;
  return popup;
}

TEST_F(MainwinLinkTest, EachPushedKindComesUpAsItsPopupOneAfterAnotherUpgradesNotInTradingHours) {
  ASSERT_TRUE(GuiEventually([&] { return Sent(server).size() == 2; }));

  // Trading hours: the upgrade notice is dropped, the announcement behind it shows.
  CPushmsgMgr::SetClock([] { return QTime(10, 0); });
  server.push(PushedRows({&kUpgrade, &kCompany}));
  QDialog* popup = WaitForPopup(kCompany);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]目前是交易时间，软件升级浮出被过滤啦")), 1);
  EXPECT_FALSE(Made(kUpgrade.dialog));
  popup->findChild<QPushButton*>(QStringLiteral("lab_close"))->click();

  // After hours every kind shows, in the order pushed, each once the one before closed.
  CPushmsgMgr::SetClock([] { return QTime(20, 0); });
  server.push(PushedRows({&kNews, &kCompany, &kUpgrade, &kSwitch}));
  for (const Pushed* n : {&kNews, &kCompany, &kUpgrade, &kSwitch}) {
    popup = WaitForPopup(*n);
    ASSERT_NE(popup, nullptr);
    int shown = 0;
    for (const char* other : {kNews.dialog, kCompany.dialog, kUpgrade.dialog, kSwitch.dialog}) shown += ShownNotice(other) != nullptr;
    EXPECT_EQ(shown, 1) << n->dialog;
    if (n == &kUpgrade) {
      // "开始升级" reaches the window, which asks for the software list again.
      popup->findChild<QPushButton*>(QStringLiteral("btn_update"))->click();
      EXPECT_TRUE(GuiEventually([&] { return Sent(server).size() == 3; }));
      EXPECT_EQ(Sent(server).back(), TestPushServer::kSoftwareInfo);
    } else {
      popup->findChild<QPushButton*>(QStringLiteral("lab_close"))->click();
    }
    EXPECT_FALSE(popup->isVisible());
  }
}

}  // namespace
