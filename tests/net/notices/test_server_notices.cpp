// The pop-ups of the four notices the server pushes: news on a stock (2), company
// announcement (16), software upgrade (32) and disaster-recovery switch (64): which
// field of the notice shows where and how, and what each click asks of the main
// window, once, also after many notices of the same kind.
#include "NoticeTesting.h"
#include "LogCapture.h"
#include "QStringPrinter.h"
#include "RecordingLauncher.h"
#include "WaitUntil.h"
#include "net/notices/PushmsgMgr.h"
#include "net/notices/pushmsgcompanynotice.h"
#include "net/notices/pushmsgsoftwarenotice.h"
#include "net/notices/pushmsgupdatenotice.h"
#include "net/notices/pushmsgzixunnotice.h"
#include "platform/RegistryStore.h"
#include "software/CSoftwareMgr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The process's software table finds installed programs in a registry of this
// test's own, named before anything makes the table.
QTemporaryDir& TableFolder() {
  static QTemporaryDir folder;
  return folder;
}
const bool kOwnRegistry = (qputenv("QUILLON_REGISTRY", (TableFolder().path() + "/registry").toUtf8()), true);

const QString kInstalled = QStringLiteral("1001");     // its program file exists
const QString kNotInstalled = QStringLiteral("1002");  // in the table, not installed
const QString kUnknown = QStringLiteral("1009");       // not in the table

// Puts kInstalled and kNotInstalled into the software table; answers the path of
// kInstalled's program.
QString FillSoftwareTable() {
  const QString folder = TableFolder().path() + QStringLiteral("/clients/1001/");
  const QString program = folder + QStringLiteral("wsjy");
  EXPECT_TRUE(QDir().mkpath(folder));
  QFile file(program);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n") > 0);
  const quillon::RegistryStore registry(quillon::RegistryStore::defaultRoot());
  EXPECT_TRUE(registry.setUninstallString(QStringLiteral("Demo1001"), QStringLiteral("InstallLocation"), folder));
  EXPECT_TRUE(registry.setUninstallString(QStringLiteral("Demo1001"), QStringLiteral("DisplayVersion"), "2.0"));
  for (const QString& id : {kInstalled, kNotInstalled}) {
    SoftwareInfo info;
    info.strSoftId = id;
    info.strRegeditPath = QStringLiteral("Demo") + id;
    info.strExeName = QStringLiteral("wsjy");
    info.strSoftVersion = QStringLiteral("2.0");
    CSoftwareMgr::GetInstance()->AddOrUpdateSoftware(info);
  }
  return program;
}

CommonNotice* ServerNotice(int type, const QString& info1, const QString& info2, const QString& info3) {
  return MakeNotice(type, info1, info2, 60, info3);
}

// What reaches the main window once the queued clicks have run.
QStringList CallsAfterEvents(const FakeMainWindow& mainWindow) {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  return mainWindow.calls;
}

struct Kind {
  int type;
  const char* className;
  std::function<std::unique_ptr<PopupNoticeDialog>()> make;
  int titleField;    // 1, 2 or 3: strInfo1, strInfo2 or strInfo3
  int contentField;
  Qt::TextFormat contentFormat;
};

const Kind kKinds[] = {
    {NOTICE_TYPE_ZIXUN, "pushmsgzixunnotice", &MakeDialog<pushmsgzixunnotice>, 1, 2, Qt::RichText},
    {NOTICE_TYPE_COMPANY, "pushmsgcompanynotice", &MakeDialog<pushmsgcompanynotice>, 1, 2, Qt::PlainText},
    {NOTICE_TYPE_UPDATE, "pushmsgupdatenotice", &MakeDialog<pushmsgupdatenotice>, 2, 3, Qt::PlainText},
    {NOTICE_TYPE_SWITCH, "pushmsgswitchnotice", &MakeDialog<pushmsgswitchnotice>, 2, 3, Qt::PlainText},
};

TEST(ServerNoticeTexts, TitleAndContentComeFromTheKindsFieldsAndOnlyNewsIsMarkup) {
  const QString fields[] = {QStringLiteral("1001"), QStringLiteral("<b>标题</b> & %1 %2"),
                            QStringLiteral("<i>内容</i>\n第二行 &amp;")};
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.className);
    const std::unique_ptr<PopupNoticeDialog> dialog = kind.make();
    for (int round = 0; round < 2; ++round) {
      // The second notice's texts replace the first's.
      const QString suffix = QString::number(round);
      dialog->SetNoticeInfo(nullptr, ServerNotice(kind.type, fields[0] + suffix, fields[1] + suffix, fields[2] + suffix));
      const QLabel* title = Child<QLabel>(*dialog, "pushmsg_title");
      const QLabel* content = Child<QLabel>(*dialog, "pushmsg_content");
      EXPECT_EQ(title->text(), fields[kind.titleField - 1] + suffix);
      EXPECT_EQ(title->textFormat(), Qt::PlainText);
      EXPECT_EQ(content->text(), fields[kind.contentField - 1] + suffix);
      EXPECT_EQ(content->textFormat(), kind.contentFormat);
    }
  }
}

// Rich text reads the pictures and style sheets it names from local files on the GUI
// thread (/dev/zero or a FIFO there stops or hangs the program): news that names one
// shows as its plain text and reads nothing; other markup stands.
TEST(ServerNoticeTexts, NewsThatNamesPicturesOrStyleSheetsShowsAsPlainText) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString picture = folder.filePath(QStringLiteral("big.png"));
  QImage(400, 400, QImage::Format_RGB32).save(picture);
  const QString sheet = folder.filePath(QStringLiteral("big.css"));
  {
    QFile css(sheet);
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write("p { margin-top: 500px; }");
  }
  const struct {
    QString text;
    bool standsAsMarkup;
  } cases[] = {
      {QStringLiteral("<b>涨停</b> 公司<i>公告</i>"), true},
      {QStringLiteral("<a href=\"/web/x.html\">详情</a><br/><font color=red>利好</font>"), true},
      {QStringLiteral("图<img src=\"%1\">文").arg(picture), false},
      {QStringLiteral("<img src=\"file://%1\" width=1 height=1>文").arg(picture), false},
      {QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"><p>文</p>").arg(sheet), false},
      {QStringLiteral("<table background=\"%1\"><tr><td>文</td></tr></table>").arg(picture), false},
      {QStringLiteral("<body background=\"%1\">文</body>").arg(picture), false},
      {QStringLiteral("<p style=\"background-image: url(%1)\">文</p>").arg(picture), false},
  };
  const std::unique_ptr<PopupNoticeDialog> dialog = MakeDialog<pushmsgzixunnotice>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    dialog->SetNoticeInfo(nullptr, ServerNotice(NOTICE_TYPE_ZIXUN, QStringLiteral("标题"), c.text, QStringLiteral("/web/20261216/gg1.html")));
    const QLabel* content = Child<QLabel>(*dialog, "pushmsg_content");
    EXPECT_EQ(content->textFormat(), Qt::RichText);
    if (c.standsAsMarkup) {
      EXPECT_EQ(content->text(), c.text);
    } else {
      EXPECT_FALSE(content->text().contains(QLatin1Char('<') + QStringLiteral("img"))) << content->text().toStdString();
      EXPECT_FALSE(content->text().contains(folder.path())) << content->text().toStdString();
    }
    // Neither the picture's size nor the sheet's margin reached the label.
    EXPECT_LT(content->sizeHint().height(), 300);
  }
}

// ---- kinds 2 and 16: the page link ----

struct PageKind {
  int type;
  const char* className;
  std::function<std::unique_ptr<PopupNoticeDialog>()> make;
  const char* tabTitle;
  const char* caption;
};

const PageKind kPageKinds[] = {
    {NOTICE_TYPE_ZIXUN, "pushmsgzixunnotice", &MakeDialog<pushmsgzixunnotice>, "个股资讯", "label_3"},
    {NOTICE_TYPE_COMPANY, "pushmsgcompanynotice", &MakeDialog<pushmsgcompanynotice>, "公司公告", "label"},
};

// A click as the window system delivers it: to the widget under the point, and from
// a widget that does not take it on to its parents.
void ClickAt(PopupNoticeDialog& dialog, const QWidget& where) {
  const QPoint point = where.mapTo(&dialog, where.rect().center());
  QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
}

QString Link(int i) { return QStringLiteral("/web/20261216/gg%1.html").arg(i); }

TEST(PageNoticeClicks, AClickOnTheSummaryOpensTheLinkOnceAfterManyNotices) {
  for (const PageKind& kind : kPageKinds) {
    SCOPED_TRACE(kind.className);
    FakeMainWindow mainWindow;
    const std::unique_ptr<PopupNoticeDialog> dialog = kind.make();
    for (int i = 1; i <= 20; ++i) {
      ShowNotice(*dialog, &mainWindow, ServerNotice(kind.type, QStringLiteral("标题"), QStringLiteral("摘要"), Link(i)));
    }
    ClickAt(*dialog, *Child(*dialog, "pushmsg_content"));
    const QString tab = QString::fromUtf8(kind.tabTitle);
    EXPECT_EQ(CallsAfterEvents(mainWindow),
              QStringList({QStringLiteral("OpenQuillon(false)"),
                           QStringLiteral("InsertTabItemsByPageClick(1,%1,%2)").arg(Link(20), tab)}));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(mainWindow.offGuiThread, 0);
  }
}

TEST(PageNoticeClicks, ClicksBesideTheSummaryOrWithoutALinkDoNothing) {
  for (const PageKind& kind : kPageKinds) {
    SCOPED_TRACE(kind.className);
    FakeMainWindow mainWindow;
    const std::unique_ptr<PopupNoticeDialog> dialog = kind.make();
    ShowNotice(*dialog, &mainWindow, ServerNotice(kind.type, QStringLiteral("标题"), QStringLiteral("摘要"), Link(1)));
    ClickAt(*dialog, *Child(*dialog, "pushmsg_title"));
    ClickAt(*dialog, *Child(*dialog, kind.caption));
    QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 160));
    EXPECT_TRUE(dialog->isVisible());

    ShowNotice(*dialog, &mainWindow, ServerNotice(kind.type, QStringLiteral("标题"), QStringLiteral("摘要"), QString()));
    ClickAt(*dialog, *Child(*dialog, "pushmsg_content"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(CallsAfterEvents(mainWindow).isEmpty());
    dialog->closeWindow();
  }
}

// ---- kind 32: the upgrade ----

TEST(UpgradeNoticeButtons, StartUpgradeAsksForTheSoftwareOnceAfterManyNoticesLaterOnlyCloses) {
  FakeMainWindow mainWindow;
  pushmsgupdatenotice dialog;
  for (int i = 1; i <= 20; ++i) {
    ShowNotice(dialog, &mainWindow, ServerNotice(NOTICE_TYPE_UPDATE, QString::number(1000 + i), "升级", "内容"));
  }
  QTest::mouseClick(Child(dialog, "btn_update"), Qt::LeftButton);
  EXPECT_EQ(CallsAfterEvents(mainWindow), QStringList{QStringLiteral("OnDownloadSoftwareInfo(1020)")});
  EXPECT_FALSE(dialog.isVisible());

  ShowNotice(dialog, &mainWindow, ServerNotice(NOTICE_TYPE_UPDATE, kInstalled, "升级", "内容"));
  QTest::mouseClick(Child(dialog, "btn_ignore"), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(CallsAfterEvents(mainWindow).size(), 1);
}

// ---- kind 64: the switch ----

class SwitchNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override { program = FillSoftwareTable(); }
  void TearDown() override { dialog.closeWindow(); }

  void Show(const QString& softId) {
    ShowNotice(dialog, &mainWindow, ServerNotice(NOTICE_TYPE_SWITCH, softId, "切换到备用系统", "请切换"));
  }
  void Click(const char* button) { QTest::mouseClick(Child(dialog, button), Qt::LeftButton); }
  bool Shown(const char* button) { return !Child(dialog, button)->isHidden(); }

  QString program;
  FakeMainWindow mainWindow;
  const std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  pushmsgswitchnotice dialog{launcher};
  LogCapture log;
};

TEST_F(SwitchNoticeTest, SwitchForAnInstalledProgramDownloadForOneThatIsNotTheUnknownKeepTheirLook) {
  // A new dialog shows both, the download button on top.
  Show(kUnknown);
  EXPECT_TRUE(Shown("btn_switch"));
  EXPECT_TRUE(Shown("btn_download"));
  const struct {
    const QString& softId;
    bool switchShown;
  } cases[] = {{kInstalled, true}, {kUnknown, true}, {kNotInstalled, false}, {kUnknown, false}, {kInstalled, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.softId.toStdString());
    Show(c.softId);
    EXPECT_EQ(Shown("btn_switch"), c.switchShown);
    EXPECT_EQ(Shown("btn_download"), !c.switchShown);
    EXPECT_TRUE(Shown("btn_info"));
  }
}

TEST_F(SwitchNoticeTest, EachButtonAsksTheMainWindowOnceAfterManyNoticesAndOnlyFromTheEventLoop) {
  const struct {
    const char* button;
    QStringList calls;
  } cases[] = {
      {"btn_download", {QStringLiteral("OpenQuillon(false)"), QStringLiteral("OnDownloadSoftwareInfo(1002)")}},
      {"btn_info", {QStringLiteral("OnSwitchSoftwareInfo(1002)"), QStringLiteral("OpenQuillon(false)")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    mainWindow.calls.clear();
    for (int i = 0; i < 20; ++i) Show(i < 19 ? kInstalled : kNotInstalled);
    Click(c.button);
    // Queued: nothing yet while the click is handled.
    EXPECT_TRUE(mainWindow.calls.isEmpty());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(CallsAfterEvents(mainWindow), c.calls);
    EXPECT_FALSE(dialog.isVisible());
  }
  EXPECT_EQ(mainWindow.offGuiThread, 0);
}

TEST_F(SwitchNoticeTest, SwitchStartsTheInstalledProgramLogsItAndLetsTheNoticeGo) {
  Show(kInstalled);
  Click("btn_switch");
  // A second click queued behind it finds the cycle over.
  Click("btn_info");
  EXPECT_TRUE(CallsAfterEvents(mainWindow).isEmpty());
  EXPECT_FALSE(dialog.isVisible());
  // The program itself, detached, no arguments: never the desktop's opener.
  EXPECT_EQ(launcher->Starts(), std::vector<RecordingLauncher::Start>({{program, {}, {}}}));
  EXPECT_TRUE(launcher->Urls().empty());
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]打开灾备切换相关软件：软件名") + program), 1);
  // The notice went with the switch: a handler called now has nothing to act on.
  ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "OnClickInfo"));
  ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "OnClickSwitch"));
  EXPECT_TRUE(CallsAfterEvents(mainWindow).isEmpty());
  EXPECT_EQ(launcher->Starts().size(), 1u);

  // For a software the table lacks, or has but not installed, nothing starts; the
  // pop-up closes.
  for (const QString& softId : {kUnknown, kNotInstalled}) {
    SCOPED_TRACE(softId.toStdString());
    Show(softId);
    ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "OnClickSwitch"));
    EXPECT_FALSE(dialog.isVisible());
  }
  EXPECT_EQ(launcher->Starts().size(), 1u);
  EXPECT_EQ(log.Count(QStringLiteral("打开灾备切换相关软件")), 2);

  // A start that fails is only logged; the pop-up closes as usual.
  launcher->SetStartsFail(true);
  Show(kInstalled);
  Click("btn_switch");
  CallsAfterEvents(mainWindow);
  EXPECT_EQ(launcher->Starts().size(), 2u);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(log.Count(QStringLiteral("not started: refused by the test")), 1);
}

// A program name from the server that is not a plain name in the install folder is
// found and offered for "切换", but never started.
TEST_F(SwitchNoticeTest, SwitchStartsOnlyAPlainProgramNameInTheInstallFolder) {
  const struct {
    const char* id;
    const char* exeName;
  } cases[] = {{"1003", "bin/wsjy"}, {"1004", "a\\wsjy"}};
  const quillon::RegistryStore registry(quillon::RegistryStore::defaultRoot());
  for (const auto& c : cases) {
    const QString id = QLatin1String(c.id);
    const QString folder = TableFolder().path() + QStringLiteral("/clients/") + id + QLatin1Char('/');
    const QString odd = folder + QString::fromUtf8(c.exeName);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(odd).path()));
    QFile file(odd);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n") > 0);
    ASSERT_TRUE(registry.setUninstallString(QStringLiteral("Demo") + id, QStringLiteral("InstallLocation"), folder));
    ASSERT_TRUE(registry.setUninstallString(QStringLiteral("Demo") + id, QStringLiteral("DisplayVersion"), "2.0"));
    SoftwareInfo info;
    info.strSoftId = id;
    info.strRegeditPath = QStringLiteral("Demo") + id;
    info.strExeName = QString::fromUtf8(c.exeName);
    info.strSoftVersion = QStringLiteral("2.0");
    CSoftwareMgr::GetInstance()->AddOrUpdateSoftware(info);

    Show(id);
    ASSERT_TRUE(Shown("btn_switch")) << c.exeName;
    Click("btn_switch");
    CallsAfterEvents(mainWindow);
    EXPECT_TRUE(launcher->Starts().empty()) << c.exeName;
    EXPECT_EQ(log.Count(QStringLiteral("[主推相关]程序文件不在安装目录下，不启动：") + odd), 1) << c.exeName;
    EXPECT_FALSE(dialog.isVisible());
  }
}

TEST_F(SwitchNoticeTest, AClickQueuedBehindTheEndOfItsCycleDoesNothing) {
  // The pop-up closed (its hold ran out, its close button) before the click ran.
  Show(kInstalled);
  Click("btn_info");
  dialog.closeWindow();
  EXPECT_TRUE(CallsAfterEvents(mainWindow).isEmpty());

  // The next notice came up before the click ran: it is not closed by the old click.
  Show(kInstalled);
  Click("btn_info");
  Show(kNotInstalled);
  EXPECT_TRUE(CallsAfterEvents(mainWindow).isEmpty());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(log.Count(QStringLiteral("[主推相关]浮出窗口已关闭")), 1);

  // A click in the running cycle still acts.
  Click("btn_download");
  EXPECT_EQ(CallsAfterEvents(mainWindow),
            QStringList({QStringLiteral("OpenQuillon(false)"), QStringLiteral("OnDownloadSoftwareInfo(1002)")}));
}

TEST(SwitchNoticeFromTheManager, StartsThroughTheLauncherTheManagerWasGiven) {
  const QString program = FillSoftwareTable();
  const auto launcher = std::make_shared<RecordingLauncher>();
  CPushmsgMgr::SetLauncher(launcher);
  FakeMainWindow mainWindow;
  CPushmsgMgr* const manager = CPushmsgMgr::GetInstance(&mainWindow);
  manager->AddPushmsg(ServerNotice(NOTICE_TYPE_SWITCH, kInstalled, "切换", "内容"));
  manager->slots_ProcessPushmsg();
  ASSERT_EQ(VisibleNotices().size(), 1u);
  QTest::mouseClick(Child(*VisibleNotices()[0], "btn_switch"), Qt::LeftButton);
  CallsAfterEvents(mainWindow);
  EXPECT_TRUE(VisibleNotices().empty());
  EXPECT_EQ(launcher->Starts(), std::vector<RecordingLauncher::Start>({{program, {}, {}}}));
  CPushmsgMgr::SetLauncher(nullptr);
}

TEST(SwitchNoticeSignals, TheDownloadRequestReachesTheMainWindowQueued) {
  FillSoftwareTable();
  FakeMainWindow mainWindow;
  pushmsgswitchnotice dialog(nullptr);
  ShowNotice(dialog, &mainWindow, ServerNotice(NOTICE_TYPE_SWITCH, kNotInstalled, "切换", "内容"));
  // The action runs from the event loop; its download request is queued again.
  ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "OnClickDownload"));
  EXPECT_EQ(mainWindow.calls, QStringList{QStringLiteral("OpenQuillon(false)")});
  EXPECT_EQ(CallsAfterEvents(mainWindow).size(), 2);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
