// The push-server protocol against the test push server on loopback: the requests
// as the server records them, the software list into the table, pushed notices by
// kind with their filters. The link and the software table are process-wide
// singletons (and the first-list signal is once per process): ctest runs every
// case in a process of its own.
#include "FakeReceiver.h"
#include "GuiEventually.h"
#include "LinkProgramFolder.h"
#include "LogCapture.h"
#include "NoticeRows.h"
#include "net/ConnectMgr.h"
#include "net/PushRequest.h"
#include "platform/Gbk.h"
#include "software/CSoftwareMgr.h"

#include <QCoreApplication>
#include <QDir>

#include <TestPushServer.h>
#include <gtest/gtest.h>

#include <tuple>

using n4sdk::testserver::PushTable;
using n4sdk::testserver::RecordedRequest;
using n4sdk::testserver::TestPushServer;

namespace {

// The registry lives as folders under the test folder. Install writes one "Soft<id>.ini" here,
// which matches the vc_soft_regeditpath that SoftwareRow sends.
const QString kUninstall = QStringLiteral("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/");

// The software list's twenty fields, in the server's order.
PushTable SoftwareList() {
  // 'I' and 'D' mark the integer and double columns. The other columns take the strings that
  // SoftwareRow supplies in this same order.
  return PushTable()
      .field("l_serial_no", 'I')
      .field("vc_soft_id")
      .field("vc_soft_name")
      .field("vc_sofr_exename")
      .field("l_soft_type", 'I')
      .field("vc_soft_version")
      .field("vc_newpacksoft_version")
      .field("l_soft_size", 'D')
      .field("l_soft_builddate", 'I')
      .field("vc_soft_buildcomp")
      .field("vc_newpack_downpath")
      .field("vc_updatepack_downpath")
      .field("l_downnumber", 'I')
      .field("vc_soft_regeditpath")
      .field("vc_softexefile_md5")
      .field("c_soft_installpro")
      .field("vc_newpack_xmlcrccode")
      .field("l_newpack_xmlsize", 'I')
      .field("vc_updatepack_xmlcrccode")
      .field("l_updatepack_xmlsize", 'I');
}

// A plain row of the list for `id`, its program "<id>.exe" under registry key "Soft<id>".
std::vector<PushTable::Value> SoftwareRow(const std::string& id, const std::string& version = "2.0.0",
                                          const std::string& exe = "") {
  // The values follow SoftwareList's twenty fields one for one. The default listed version 2.0.0
  // is newer than the 1.0.0 the tests install, and the size 1048576.0 is one megabyte.
  return {1, id, "client " + id, exe.empty() ? id + ".exe" : exe, 1, version, "1.0.0", 1048576.0, 20240101, "firm",
          "http://127.0.0.1/full", "http://127.0.0.1/update", 5, "Soft" + id, "md5", "0", "crc", 10, "crc2", 20};
}

class PushProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A second case in the same process fails at once, rather than running against the singleton
    // link the first case already made.
    static bool used = false;
    ASSERT_FALSE(used) << "the link is a singleton: run each case in a process of its own (ctest does)";
    used = true;
    ASSERT_TRUE(folder.ready());
    // The uninstall folder exists even when nothing is installed, so the table's look-ups find an
    // empty key folder.
    ASSERT_TRUE(QDir().mkpath(folder.path(kUninstall)));
  }

  // Installs `id` with `version`: its uninstall entry and its program file.
  void Install(const QString& id, const QString& version) {
    // The program goes to clients/<id>/<id>.exe, which matches SoftwareRow's default exe name.
    // InstallLocation ends in "/", the install-folder form that IsInInstallFolder's cases use.
    const QString dir = folder.path(QStringLiteral("clients/") + id);
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(folder.write(QStringLiteral("clients/") + id + QLatin1Char('/') + id + QStringLiteral(".exe"), "#!"));
    ASSERT_TRUE(folder.write(kUninstall + QStringLiteral("Soft") + id + QStringLiteral(".ini"),
                             quillon::toGbk(QStringLiteral("[values]\nInstallLocation=%1/\nDisplayVersion=%2\n").arg(dir, version))));
  }

  // The link to `server`, with "codesconfig.ini" holding `codes`, once its first
  // connection is up.
  CConnectMgr* LinkTo(TestPushServer& server, const QByteArray& codes = QByteArray()) {
    // The server list and the stock codes are written before the link is configured and created,
    // because the singleton reads them when it is first made.
    EXPECT_TRUE(folder.writeServers({server.address()}));
    EXPECT_TRUE(folder.writeStockCodes(codes));
    folder.configureLink(LinkProgramFolder::LinkConfig::kOwnManagerWithCodes);
    CConnectMgr* link = CConnectMgr::GetInstance(&receiver);
    // The link counts as up only once the connection exists and the receiver has sent its
    // new-connection requests once.
    EXPECT_TRUE(GuiEventually([&] { return link->GetConnection() != nullptr && receiver.sendReq == 1; }));
    return link;
  }

  // Waits for the software list answered on connecting.
  void WaitForList(int lists = 1) {
    // iconStatus counts the software lists that have arrived. Waiting for equality with `lists`
    // lets a later call wait for the second list.
    ASSERT_TRUE(GuiEventually([&] { return receiver.iconStatus == lists; }));
  }

  // Collects log lines so the tests can count the messages emitted by the link and the table.
  LogCapture log;
  // Sends the two requests of a new connection as the window does.
  FakeReceiver receiver{FakeReceiver::OnNewConnection::kAskListAndSubscribe};
  LinkProgramFolder folder;
};

// Returns the first row's values, or an empty list when the request had no rows, so the comparison
// fails instead of indexing past the end.
std::vector<std::string> Values(const RecordedRequest& request) {
  return request.rows.empty() ? std::vector<std::string>() : request.rows.front();
}

TEST_F(PushProtocolTest, RequestsAsTheServerRecordsThem) {
  TestPushServer server;
  ASSERT_TRUE(server.start());
  CConnectMgr* link = LinkTo(server);
  // The test waits for the subscribe first, so the heartbeat and download count are recorded after
  // the two connect requests in a fixed order.
  ASSERT_TRUE(server.waitForRequests(TestPushServer::kSubscribe, 1, 10s));
  SendPushRequest(link->GetConnection(), HeartbeatRequest());
  SendPushRequest(link->GetConnection(), DownloadCountRequest(QStringLiteral("1003")));
  ASSERT_TRUE(server.waitForRequests(TestPushServer::kDownloadCount, 1, 10s));

  std::vector<RecordedRequest> requests;
  // Load queries are skipped, so only the four requests sent above are compared, in send order.
  for (const RecordedRequest& request : server.requests()) {
    if (request.functionId != TestPushServer::kLoadQuery) requests.push_back(request);
  }
  const struct {
    int functionId;
    std::vector<std::string> fields, values;
  } expected[] = {
      {51029, {"vc_soft_id", "vc_soft_version"}, {"all", ""}},
      {65010, {"vc_fundaccount", "c_oper", "l_depart_no_send", "subcribe_flag"}, {"33324551", "1", "1001", "-1"}},
      {20521, {"cc"}, {"33324551"}},
      {51030, {"vc_soft_id"}, {"1003"}},
  };
  ASSERT_EQ(requests.size(), std::size(expected));
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(expected[i].functionId);
    EXPECT_EQ(requests[i].functionId, expected[i].functionId);
    // Every request is recorded with kind 0 and a body the server could parse.
    EXPECT_EQ(requests[i].kind, 0);
    EXPECT_TRUE(requests[i].bodyValid);
    EXPECT_EQ(requests[i].fields, expected[i].fields);
    EXPECT_EQ(requests[i].rows.size(), 1u);
    EXPECT_EQ(Values(requests[i]), expected[i].values);
  }
}

TEST_F(PushProtocolTest, NoLiveConnectionNoRequest) {
  TestPushServer server;
  ASSERT_TRUE(server.start());
  CConnectMgr* link = LinkTo(server);
  ASSERT_TRUE(server.waitForRequests(TestPushServer::kSubscribe, 1, 10s));
  const size_t before = server.requests().size();
  // Stopping the server drops the link, and GetConnection then returns null.
  server.stop();
  ASSERT_TRUE(GuiEventually([&] { return link->GetConnection() == nullptr; }));

  for (const PushRequest& request :
       {SoftwareInfoRequest(), SubscribeRequest(), HeartbeatRequest(), DownloadCountRequest(QStringLiteral("1"))}) {
    // Every request builder returns -1 on a null connection.
    EXPECT_EQ(SendPushRequest(link->GetConnection(), request), -1);
  }
  // The half second gives any stray send time to reach the server before the request count is
  // compared.
  SpinFor(500ms);
  EXPECT_EQ(server.requests().size(), before);
  // sendReq still being 1 shows the receiver sent nothing further after the drop.
  EXPECT_EQ(receiver.sendReq, 1);
}

TEST_F(PushProtocolTest, SoftwareListFillsTheTable) {
  // 1002 is installed at 1.0.0 while the list offers 2.0.0, so it should end up needing an update.
  Install(QStringLiteral("1002"), QStringLiteral("1.0.0"));
  TestPushServer server;
  PushTable list = SoftwareList();
  // Rows arrive as 1003, 1001, 1002, 1004. The 1001 row carries every field on its own: a GBK
  // name, 3.5 MB, two full-pack links joined by "||", and a registry path holding "%1". 1004's exe
  // name carries a relative path.
  list.row(SoftwareRow("1003"))
      .row({7, "1001", quillon::toGbk(QStringLiteral("交易客户端")).toStdString(), "trade.exe", 2, "3.1.0", "3.0.0", 3.5 * 1048576, 20240315, "firm",
            "http://a/full||http://b/full", "http://a/up", 42, "Trade%1", "md5-1001", "1", "c1", 1234, "c2", 5678})
      .row(SoftwareRow("1002"))
      .row(SoftwareRow("1004", "2.0.0", "..\\evil.exe"));
  // Ids that cannot cross into the download library as ints are not stored.
  for (const char* id : {"01", "-5", "abc", "2147483648", ""}) list.row(SoftwareRow(id));
  // The list is set before start, so it is the one answered when the link connects.
  server.setSoftwareList(list);
  ASSERT_TRUE(server.start());
  LinkTo(server);
  WaitForList();

  CSoftwareMgr* table = CSoftwareMgr::GetInstance();
  {
    // The table lock is held while reading, because the link fills the table from its own thread.
    std::lock_guard<std::recursive_mutex> guard(table->GetTableLock());
    QStringList ids;
    for (const auto& entry : table->GetSoftwareTable()) ids << entry.first;
    // The ids come out in id order, not in arrival order. The five ids with no plain number are
    // absent.
    EXPECT_EQ(ids, QStringList({"1001", "1002", "1003", "1004"}));

    const SoftwareInfo* trade = table->FindSoftware(QStringLiteral("1001"));
    ASSERT_NE(trade, nullptr);
    EXPECT_EQ(trade->strSoftName, QStringLiteral("交易客户端"));
    EXPECT_EQ(trade->strExeName, QStringLiteral("trade.exe"));
    EXPECT_EQ(trade->strSoftVersion, QStringLiteral("3.1.0"));
    EXPECT_EQ(trade->strNewPackVersion, QStringLiteral("3.0.0"));
    // 3.5 × 1048576 bytes becomes "3.50M", the SoftSizeText form.
    EXPECT_EQ(trade->strSoftSize, QStringLiteral("3.50M"));
    EXPECT_EQ(trade->strBuildDate, QStringLiteral("20240315"));
    EXPECT_EQ(trade->strNewPackDownPath, QStringLiteral("http://a/full||http://b/full"));
    EXPECT_EQ(trade->strUpdatePackDownPath, QStringLiteral("http://a/up"));
    EXPECT_EQ(trade->strDownNumber, QStringLiteral("42"));
    // The "%1" from the server is stored as received.
    EXPECT_EQ(trade->strRegeditPath, QStringLiteral("Trade%1"));
    EXPECT_EQ(trade->strExeMd5, QStringLiteral("md5-1001"));
    EXPECT_EQ(trade->strInstallPro, QStringLiteral("1"));
    EXPECT_EQ(trade->strNewPackXmlCrc, QStringLiteral("c1"));
    EXPECT_EQ(trade->strNewPackXmlSize, QStringLiteral("1234"));
    EXPECT_EQ(trade->strUpdatePackXmlCrc, QStringLiteral("c2"));
    EXPECT_EQ(trade->strUpdatePackXmlSize, QStringLiteral("5678"));
    // No uninstall entry exists for 1001, so it is listed as not installed.
    EXPECT_EQ(trade->nState, SOFT_STATE_NOT_INSTALLED);

    const SoftwareInfo* installed = table->FindSoftware(QStringLiteral("1002"));
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->strInstalledVersion, QStringLiteral("1.0.0"));
    // The installed version 1.0.0 is below the listed 2.0.0, which gives the need-update state.
    EXPECT_EQ(installed->nState, SOFT_STATE_NEED_UPDATE);

    const SoftwareInfo* climbing = table->FindSoftware(QStringLiteral("1004"));
    ASSERT_NE(climbing, nullptr);
    // An exe name with a path is emptied, but the record itself is still kept.
    EXPECT_EQ(climbing->strExeName, QString());
    EXPECT_EQ(climbing->strSoftName, QStringLiteral("client 1004"));
  }
  EXPECT_EQ(receiver.iconStatus, 1);
  EXPECT_EQ(receiver.iconStatusNotTrue, 0);
  // Emitted right after the icon status, which the wait above saw: it may still be on its way.
  EXPECT_TRUE(GuiEventually([&] { return receiver.downloadUpdate == 1; })) << receiver.downloadUpdate;
  // Each of the five rejected ids logs this message once.
  EXPECT_EQ(log.Count(QStringLiteral("[软件信息相关]软件编号不是数字，不保存这条软件信息")), 5);
  EXPECT_EQ(log.Count(QStringLiteral("[软件信息相关]程序文件名带有路径，置空：vc_soft_id=1004")), 1);
  // The record's log line from the link's source, a "%1" of the server left as it stands.
  const int line = log.IndexOf(QStringLiteral("vc_soft_id=1001,"));
  ASSERT_GE(line, 0);
  EXPECT_TRUE(log.Lines()[line].startsWith(QStringLiteral("ConnectMgr.cpp("))) << log.Lines()[line].toStdString();
  // l_soft_size is 3.5 × 1048576 = 3670016, logged in six significant digits as 3.67002e+06. The
  // name appears decoded from GBK. The two tabs belong to the logged text.
  EXPECT_EQ(log.Count(QStringLiteral(
                "[软件信息相关]收到服务器软件信息为：vc_soft_id=1001,vc_soft_name=交易客户端,vc_sofr_exename=trade.exe,"
                "vc_soft_version=3.1.0,vc_soft_newpack_version=3.0.0,l_soft_size=3.67002e+06,"
                "vc_newpack_downpath=http://a/full||http://b/full,vc_updatepack_downpath=http://a/up,l_downnumber=42,"
                "vc_soft_regeditpath=Trade%1,\tc_soft_installpro=1,vc_newpack_xmlcrccode=c1,l_newpack_xmlsize=1234,"
                "vc_updatepack_xmlcrccode=c2,\tl_updatepack_xmlsize=5678")),
            1)
      << log.Lines().join('\n').toStdString();

  // A second list (the software-manager window asks again) updates the table; the
  // program's own update is looked at only after the first.
  server.setSoftwareList(SoftwareList().row(SoftwareRow("1003", "2.5.0")));
  // The second request goes out on the current connection, as the software-manager window would
  // send it.
  SendPushRequest(CConnectMgr::GetInstance()->GetConnection(), SoftwareInfoRequest());
  WaitForList(2);
  // The pause gives any second downloadUpdate signal time to arrive before the counts are checked.
  SpinFor(300ms);
  EXPECT_EQ(receiver.iconStatus, 2);
  EXPECT_EQ(receiver.downloadUpdate, 1);
  std::lock_guard<std::recursive_mutex> guard(table->GetTableLock());
  // The existing 1003 entry takes the version from the second list.
  EXPECT_EQ(table->FindSoftware(QStringLiteral("1003"))->strSoftVersion, QStringLiteral("2.5.0"));
}

// A list with no rows still raises the icon status and the update signal once, and leaves the
// table empty.
TEST_F(PushProtocolTest, AnEmptyListStillSignals) {
  TestPushServer server;
  server.setSoftwareList(SoftwareList());
  ASSERT_TRUE(server.start());
  LinkTo(server);
  WaitForList();
  EXPECT_TRUE(GuiEventually([&] { return receiver.downloadUpdate == 1; })) << receiver.downloadUpdate;
  std::lock_guard<std::recursive_mutex> guard(CSoftwareMgr::GetInstance()->GetTableLock());
  EXPECT_TRUE(CSoftwareMgr::GetInstance()->GetSoftwareTable().empty());
}

// One pushed row and what it should become.
struct NoticeCase {
  const char* what;
  int kind;
  std::string softId, code, version, title, content, filePath, sendDate;
  int closeSecond;
  bool kept;
  // For kinds 16 and 2 these expect title, content and page link. For kinds 32 and 64 they expect
  // soft id, title and content.
  QString info1, info2, info3;
  // The expected hold time. A sent 0 becomes 60 for kinds 16 and 2 and 86400 for kind 32, and
  // stays 0 for kind 64. Any other value is kept as sent.
  int seconds;
};

TEST_F(PushProtocolTest, PushedNoticesByKindWithTheirFilters) {
  // 1001 is installed at the upgrade's 2.0.0 and 1003 at an older 1.0.0. 1002 is listed but not
  // installed, and 1009 is not in the table at all.
  Install(QStringLiteral("1001"), QStringLiteral("2.0.0"));
  Install(QStringLiteral("1003"), QStringLiteral("1.0.0"));
  TestPushServer server;
  server.setSoftwareList(SoftwareList().row(SoftwareRow("1001")).row(SoftwareRow("1002")).row(SoftwareRow("1003")));
  ASSERT_TRUE(server.start());
  // The news cases show matching against this text: "6013" matches inside "sh601318", while
  // "SH601318" fails because case counts.
  LinkTo(server, "600000,000001,sh601318");
  WaitForList();

  const QString t = QStringLiteral("标题"), c = QStringLiteral("内容");
  const NoticeCase cases[] = {
      {"company, hold 0 becomes 60", 16, "", "", "", "标题", "内容", "n1", "20240101", 0, true, t, c,
       "/web/20240101/n1.html", 60},
      {"company, hold as sent", 16, "", "", "", "标题", "内容", "n2", "20240102", 30, true, t, c,
       "/web/20240102/n2.html", 30},
      {"company, negative hold", 16, "", "", "", "t", "", "n3", "d", -5, true, "t", "", "/web/d/n3.html", -5},
      {"company, hold over a day", 16, "", "", "", "t", "", "n4", "d", 999999, true, "t", "", "/web/d/n4.html", 999999},
      {"company, date climbs", 16, "", "", "", "t", "", "n", "..", 0, false, {}, {}, {}, 0},
      {"company, file with a slash", 16, "", "", "", "t", "", "../../etc/passwd", "d", 0, false, {}, {}, {}, 0},
      {"company, file with a backslash", 16, "", "", "", "t", "", "a\\b", "d", 0, false, {}, {}, {}, 0},
      {"company, escaped dots", 16, "", "", "", "t", "", "%2e%2e", "d", 0, false, {}, {}, {}, 0},
      {"company, query", 16, "", "", "", "t", "", "a?x=1", "d", 0, false, {}, {}, {}, 0},
      {"company, line break", 16, "", "", "", "t", "", "a\nb", "d", 0, false, {}, {}, {}, 0},
      {"news on a listed code", 2, "", "600000", "", "标题", "内容", "z1", "20240103", 0, true, t, c,
       "/web/20240103/z1.html", 60},
      {"news on part of a listed code", 2, "", "6013", "", "t", "", "z2", "d", 15, true, "t", "", "/web/d/z2.html", 15},
      {"news on a code not listed", 2, "", "300750", "", "t", "", "z3", "d", 0, false, {}, {}, {}, 0},
      {"news without a code", 2, "", "", "", "t", "", "z4", "d", 0, false, {}, {}, {}, 0},
      {"news, letters compared with case", 2, "", "SH601318", "", "t", "", "z5", "d", 0, false, {}, {}, {}, 0},
      {"news on a listed code, link climbs", 2, "", "600000", "", "t", "", "z/../..", "d", 0, false, {}, {}, {}, 0},
      {"upgrade, installed and current", 32, "1001", "", "2.0.0", "t", "", "", "", 0, false, {}, {}, {}, 0},
      {"upgrade, not installed", 32, "1002", "", "2.0.0", "t", "", "", "", 0, false, {}, {}, {}, 0},
      {"upgrade, installed and older", 32, "1003", "", "2.0.0", "升级", "内容", "", "", 0, true, "1003",
       QStringLiteral("升级"), c, 86400},
      {"upgrade, not in the table", 32, "1009", "", "2.0.0", "t", "s", "", "", 40, true, "1009", "t", "s", 40},
      {"upgrade of 1000", 32, "1000", "", "9.9.9", "t", "", "", "", 0, false, {}, {}, {}, 0},
      {"upgrade without an id", 32, "", "", "1.0.0", "t", "", "", "", 0, true, "", "t", "", 86400},
      {"upgrade, id no number", 32, "../1", "", "1.0.0", "t", "", "", "", 0, false, {}, {}, {}, 0},
      {"upgrade, id too large", 32, "4294967296", "", "1.0.0", "t", "", "", "", 0, false, {}, {}, {}, 0},
      {"switch, hold 0 stays 0", 64, "1001", "", "", "切换", "内容", "", "", 0, true, "1001", QStringLiteral("切换"), c, 0},
      {"switch, negative hold", 64, "1003", "", "", "t", "", "", "", -3, true, "1003", "t", "", -3},
      {"switch, hold over a day", 64, "", "", "", "t", "", "", "", 100000, true, "", "t", "", 100000},
      {"switch, id with a sign", 64, "-1", "", "", "t", "", "", "", 0, false, {}, {}, {}, 0},
      {"unknown kind", 99, "1001", "600000", "", "t", "", "x", "d", 0, false, {}, {}, {}, 0},
  };
  // The row values must follow NoticeTable's field order: kind, title, content, hold, file path,
  // send date, code, soft id, version.
  PushTable rows = NoticeTable();
  std::vector<const NoticeCase*> kept;
  for (const NoticeCase& n : cases) {
    // Title and content are sent GBK-encoded, and the expectations hold the decoded text.
    rows.row({n.kind, quillon::toGbk(QString::fromStdString(n.title)).toStdString(),
              quillon::toGbk(QString::fromStdString(n.content)).toStdString(), n.closeSecond, n.filePath, n.sendDate,
              n.code, n.softId, n.version});
    // The cases whose notice should reach the receiver are kept in push order, the order the
    // notices are compared in.
    if (n.kept) kept.push_back(&n);
  }
  server.push(rows);
  // The receipt log fires once for each of the four kind-64 rows, kept or not. After that the test
  // pauses to let the last row through too.
  ASSERT_TRUE(GuiEventually([&] { return log.Count(QStringLiteral("[主推相关]收到灾备切换公告")) == 4; }));
  SpinFor(500ms);

  ASSERT_EQ(receiver.notices.size(), kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    const NoticeCase& n = *kept[i];
    const CommonNotice& notice = *receiver.notices[i];
    SCOPED_TRACE(n.what);
    EXPECT_EQ(notice.nType, n.kind);
    EXPECT_EQ(notice.strInfo1, n.info1);
    EXPECT_EQ(notice.strInfo2, n.info2);
    EXPECT_EQ(notice.strInfo3, n.info3);
    EXPECT_EQ(notice.nCloseSecond, n.seconds);
  }
  // Receipt is logged per row before filtering: 10 company rows, 6 news rows and 8 upgrade rows.
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]收到公司公告")), 10);
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]收到个股资讯公告")), 6);
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]收到软件升级公告")), 8);
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]本地软件已经是最新版本，则不提示")), 1);
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]升级软件本地没有安装，则不提示")), 1);
  // Seven page paths are refused: six company paths plus the news link that climbs.
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]公告页面路径不安全，丢弃")), 7);
  // Three soft ids are refused: "../1", "4294967296" and "-1". The id 1000 and the unlisted 1009
  // do not reach this message.
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]公告的软件编号不是数字，丢弃")), 3);
}

TEST_F(PushProtocolTest, RowsMissingTheirFieldsAreHandled) {
  TestPushServer server;
  ASSERT_TRUE(server.start());
  LinkTo(server, "600000");
  WaitForList();
  // Only the kind: company and switch notices with empty texts, news dropped.
  server.push(PushTable().field("c_indextype", 'I').row({16}).row({2}).row({64}).row({32}));
  // No kind at all: nothing.
  server.push(PushTable().field("vc_title").row({"t"}));
  ASSERT_TRUE(GuiEventually([&] { return receiver.notices.size() == 3; }));
  // The pause makes sure no fourth notice, from the table without a kind, follows the three
  // awaited.
  SpinFor(500ms);
  ASSERT_EQ(receiver.notices.size(), 3u);
  EXPECT_EQ(receiver.notices[0]->nType, 16);
  EXPECT_EQ(receiver.notices[0]->strInfo3, QStringLiteral("/web//.html"));
  EXPECT_EQ(receiver.notices[0]->nCloseSecond, 60);
  EXPECT_EQ(receiver.notices[1]->nType, 64);
  EXPECT_EQ(receiver.notices[1]->nCloseSecond, 0);
  EXPECT_EQ(receiver.notices[2]->nType, 32);
  EXPECT_EQ(receiver.notices[2]->strInfo1, QString());
  EXPECT_EQ(receiver.notices[2]->nCloseSecond, 86400);
}

}  // namespace
