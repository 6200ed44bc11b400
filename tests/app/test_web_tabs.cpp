// The web tabs of the main window against the demo site on a real nginx.
#include "app/CConfigManager.h"
#include "app/CommonWindow.h"
#include "app/DownloadManagerSetup.h"
#include "app/LXJsToCpp.h"
#include "app/Mainwin.h"
#include "app/SoftwareBox.h"
#include "app/SoftwareText.h"
#include "app/StockCodes.h"
#include "app/webtabs/LXQWebView.h"
#include "net/notices/pushmsgcompanynotice.h"
#include "net/notices/pushmsgsoftwarenotice.h"
#include "platform/Gbk.h"
#include "software/CSoftwareMgr.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include <gtest/gtest.h>

#include <memory>

#include "DemoWebSite.h"
#include "QStringPrinter.h"
#include "TestProgramFolder.h"
#include "WaitUntil.h"
#include "WindowBridgeContract.h"

namespace {

// Page loads on a loaded machine (and under ASan) can take a while.
int LoadWaitMs() { return qEnvironmentVariableIntValue("QUILLON_TEST_LOAD_WAIT_MS") ?: 60000; }

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// What the running event loop does with objects deleted later; the cases run
// outside it.
void FlushDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Every address the system browser was asked to open, whatever its scheme.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

// One site, one program folder and one configuration for the whole process (the
// configuration manager loads once).
class WebTabsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    QDir().mkpath(QStringLiteral(QUILLON_TEST_STATE_DIR));
    state = std::make_unique<QTemporaryDir>(QStringLiteral(QUILLON_TEST_STATE_DIR "/web-tabs-XXXXXX"));
    ASSERT_TRUE(state->isValid());
    qputenv("XDG_CACHE_HOME", (state->path() + QStringLiteral("/cache")).toUtf8());
    site = std::make_unique<DemoWebSite>(state->path() + QStringLiteral("/site"));
    ASSERT_TRUE(site->running()) << "nginx did not start";

    folder = std::make_unique<TestProgramFolder>();
    ASSERT_TRUE(folder->copyFromBuild(QStringLiteral("liblx_common_z.so")));
    const QString port = QString::number(site->webPort());
    const QString pages = QStringLiteral(
                              "[sitepageinfo]\nwebsite_default=http://127.0.0.1:%1\nwebsite_count=1\n"
                              "website_1=127.0.0.1:%1\nPAGE_INDEX=/index.html\nPAGE_HQJY=/trade.html\n"
                              "PAGE_FLASHHQ=/quotes.html\nPAGE_ZXINFO=/mystocks.html\nPAGE_ALLNOTICE=/notices.html\n"
                              "PAGE_MOBILEZQ=/mobile.html\nPAGE_KSJY=http://127.0.0.1:%1/fasttrade.html\n"
                              "ZV_INDEX=http://127.0.0.1:%1/zvsec/index.html\n")
                              .arg(port);
    ASSERT_TRUE(folder->writePacked(QStringLiteral("conf/pageurlinfo.ini.rar"), pages.toUtf8()));
    ASSERT_TRUE(folder->write(QStringLiteral("conf/codesconfig.ini"), "[zixuninfo]\ncodes=600000,000001\n"));
    ASSERT_NE(CConfigManager::GetInstance(), nullptr);
    ASSERT_NE(StartDownloadManager(CConfigManager::GetInstance()), nullptr);

    for (const char* scheme : {"http", "https", "file", "ftp", "mailto", "javascript"})
      QDesktopServices::setUrlHandler(QLatin1String(scheme), &recorder, "open");
  }
  void TearDown() override {
    for (const char* scheme : {"http", "https", "file", "ftp", "mailto", "javascript"})
      QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    site.reset();
    folder.reset();
    state.reset();
  }

  static inline std::unique_ptr<QTemporaryDir> state;
  static inline std::unique_ptr<DemoWebSite> site;
  static inline std::unique_ptr<TestProgramFolder> folder;
  static inline UrlRecorder recorder;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WebTabsEnvironment);

QString Base() { return WebTabsEnvironment::site->base(); }

class WebTabs : public ::testing::Test {
 protected:
  void SetUp() override {
    WebTabsEnvironment::recorder.opened.clear();
    win = std::make_unique<Mainwin>();
    win->resize(1010, 590);
    win->show();
    ASSERT_EQ(Tabs()->count(), 1);
    ASSERT_TRUE(WaitStarted(0));
  }

  QTabWidget* Tabs() const { return win->findChild<QTabWidget*>(QStringLiteral("tabWidget")); }
  QStringList Titles() const {
    QStringList titles;
    for (int i = 0; i < Tabs()->count(); ++i) titles << Tabs()->tabText(i);
    return titles;
  }
  LXQWebView* View(int index) const {
    QWidget* container = Tabs()->widget(index);
    return container ? container->findChild<LXQWebView*>(QStringLiteral("webView")) : nullptr;
  }
  QVariant Eval(int index, const QString& script) const {
    LXQWebView* view = View(index);
    return view ? view->page()->mainFrame()->evaluateJavaScript(script) : QVariant();
  }
  QVariant Eval(int index, const char* script) const { return Eval(index, QString::fromUtf8(script)); }
  void TearDown() override { SetWindowsVersionQuery(nullptr); }

  // Tab `index` has loaded its page from the site and received its start-up scripts,
  // font `fontId` among them.
  bool WaitStarted(int index, const char* fontId = "1") const {
    return WaitUntil(
        [&] { return Eval(index, "document.readyState === 'complete' && quillonFontId").toString() == fontId; },
        LoadWaitMs());
  }
  // Opens a tab with `open`, then waits for it to start; answers its index.
  template <typename Open>
  int OpenAndWait(Open open) {
    const int before = Tabs()->count();
    open();
    const int index = Tabs()->currentIndex();
    EXPECT_EQ(Tabs()->count(), before + 1);
    EXPECT_TRUE(WaitStarted(index)) << "tab " << index;
    return index;
  }

  std::unique_ptr<Mainwin> win;
};

TEST_F(WebTabs, HomeTabIsMadeAtConstructionAndSetUp) {
  EXPECT_EQ(Titles(), QStringList{U("Quillon首页")});
  QWidget* container = Tabs()->widget(0);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->objectName(), "Newtab");
  auto* layout = qobject_cast<QHBoxLayout*>(container->layout());
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->objectName(), "HLayout_tab");
  EXPECT_EQ(layout->spacing(), 1);
  EXPECT_EQ(layout->contentsMargins(), QMargins(1, 1, 1, 1));
  LXQWebView* view = View(0);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->parentWidget(), container);
  EXPECT_EQ(view->url(), QUrl(Base() + "/index.html"));
  EXPECT_EQ(view->title(), U("Quillon首页"));
  EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_EQ(view->page()->linkDelegationPolicy(), QWebPage::DelegateAllLinks);
  EXPECT_TRUE(view->settings()->testAttribute(QWebSettings::OfflineWebApplicationCacheEnabled));
  const QString cache = WebTabsEnvironment::state->path() + "/cache/quillon/webcache";
  EXPECT_EQ(QWebSettings::offlineWebApplicationCachePath(), cache);
  EXPECT_EQ(QFileInfo(cache).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
}

TEST_F(WebTabs, EachEntryOpensItsPageOnceUnderItsKey) {
  const struct {
    std::function<void(Mainwin&)> open;
    const char* title;
    const char* url;  // after the base
    const char* pageTitle;
  } entries[] = {
      {[](Mainwin& w) { w.InsertTabPage_jyrj(); }, "交易软件", "/trade.html", "交易软件"},
      {[](Mainwin& w) { w.InsertTabPage_flashhq(); }, "快速行情", "/quotes.html", "快速行情"},
      {[](Mainwin& w) { w.InsertTabPage_zx(); }, "我的股票", "/mystocks.html?codes=600000,000001", "我的股票"},
      {[](Mainwin& w) { w.InsertTabPage_allnotice(); }, "公告", "/notices.html", "公告"},
      {[](Mainwin& w) { w.OnClickMobilezq(); }, "移动证券", "/mobile.html", "移动证券"},
      {[](Mainwin& w) { w.InsertTabItemsByPageClick("1", "/web/20240105/gsgg0001.html", U("公司公告")); }, "公司公告",
       "/zvsec/web/20240105/gsgg0001.html", "本公司2024年度客户服务升级公告"},
  };
  ASSERT_TRUE(WriteStockCodes(QStringLiteral("600000,000001")));
  QStringList titles{U("Quillon首页")};
  for (const auto& entry : entries) {
    const int index = OpenAndWait([&] { entry.open(*win); });
    titles << U(entry.title);
    EXPECT_EQ(index, titles.size() - 1) << entry.url;
    EXPECT_EQ(View(index)->url(), QUrl(Base() + entry.url)) << entry.url;
    EXPECT_EQ(View(index)->title(), U(entry.pageTitle)) << entry.url;
  }
  EXPECT_EQ(Titles(), titles);

  // Opening again only selects; the title stays the first one.
  for (int i = 0; i < 6; ++i) {
    Tabs()->setCurrentIndex(0);
    entries[i].open(*win);
    EXPECT_EQ(Tabs()->currentIndex(), i + 1) << entries[i].url;
  }
  win->InsertTabItemsByPageClick("2", "/web/20240105/gsgg0001.html", U("另一个标题"));
  EXPECT_EQ(Tabs()->currentIndex(), 6);
  // The navigation buttons.
  const std::pair<std::function<void()>, int> buttons[] = {{[&] { win->OnClickWebsite(); }, 0},
                                                           {[&] { win->OnClickjyrj(); }, 1},
                                                           {[&] { win->OnClickHqjy(); }, 2},
                                                           {[&] { win->OnClickMyInfo(); }, 3}};
  for (const auto& [click, index] : buttons) {
    click();
    EXPECT_EQ(Tabs()->currentIndex(), index);
  }
  EXPECT_EQ(Titles(), titles);
}

TEST_F(WebTabs, ClosingKeepsTheHomeTab) {
  OpenAndWait([&] { win->InsertTabPage_flashhq(); });
  OpenAndWait([&] { win->InsertTabPage_allnotice(); });
  OpenAndWait([&] { win->OnClickMobilezq(); });

  win->OnClickTabPageCloseBtn(0);  // the home tab: nothing
  win->OnClickTabPageCloseBtn(9);  // no such tab: nothing
  EXPECT_EQ(Titles(), (QStringList{U("Quillon首页"), U("快速行情"), U("公告"), U("移动证券")}));

  QPointer<LXQWebView> closed = View(2);
  win->OnClickTabPageCloseBtn(2);
  EXPECT_EQ(Titles(), (QStringList{U("Quillon首页"), U("快速行情"), U("移动证券")}));
  EXPECT_TRUE(closed.isNull());
  win->OnClickTabPageCloseBtn(2);
  win->OnClickTabPageCloseBtn(1);
  EXPECT_EQ(Titles(), QStringList{U("Quillon首页")});

  // Reopened after closing: a fresh tab at the end.
  OpenAndWait([&] { win->InsertTabPage_allnotice(); });
  EXPECT_EQ(Titles(), (QStringList{U("Quillon首页"), U("公告")}));
}

TEST_F(WebTabs, OnSystemsBeforeWindows6PagesGetTheSongTiFont) {
  SetWindowsVersionQuery([](int* major, int* minor) {
    *major = 5;
    *minor = 1;
    return true;
  });
  win->InsertTabPage_flashhq();
  const int index = Tabs()->currentIndex();
  ASSERT_TRUE(WaitStarted(index, "2"));
  EXPECT_EQ(Eval(index, "document.body.className").toString(), "font-song");
  EXPECT_EQ(Eval(0, "quillonFontId").toString(), "1") << "a page set up before keeps its font";
}

TEST_F(WebTabs, ClosingTheOnlyTabAfterHidingOpensTheHomeTab) {
  win->OnHideMainWindow();
  EXPECT_FALSE(win->isVisible());
  EXPECT_EQ(Tabs()->count(), 0);
  // A notice opens a link tab while the window is hidden.
  win->InsertTabItemsByPageClick("1", "/web/20240105/gsgg0002.html", U("公司公告"));
  win->OpenQuillon(false);
  EXPECT_EQ(Titles(), QStringList{U("公司公告")});
  EXPECT_TRUE(WaitStarted(0));
  win->OnClickTabPageCloseBtn(0);
  EXPECT_EQ(Titles(), QStringList{U("Quillon首页")});
  EXPECT_TRUE(WaitStarted(0));
  EXPECT_EQ(View(0)->url(), QUrl(Base() + "/index.html"));
}

TEST_F(WebTabs, PageCallsReachTheWindow) {
  // A button of the home page opens the trading-software tab through the bridge.
  Eval(0, "document.getElementById('btn-jyrj').click()");
  ASSERT_EQ(Titles(), (QStringList{U("Quillon首页"), U("交易软件")}));
  ASSERT_TRUE(WaitStarted(1));
  EXPECT_EQ(Eval(1, "quillonSoftwareText").toString(), CurrentSoftwareText());
  EXPECT_EQ(Eval(1, "quillonFrameIndex").toString(), "1");

  // A frame of the trading page reaches the bridge of its page.
  QSignalSpy downloads(win.get(), &Mainwin::signals_downloadSoftware);
  Eval(1, "LXJsToCpp.signals_downloadSoftware('1003')");
  ASSERT_EQ(downloads.count(), 1);
  EXPECT_EQ(downloads.at(0).at(0).toString(), "1003");

  // The news page stores the codes it is given; an open news tab keeps its address.
  const int news = OpenAndWait([&] { win->InsertTabPage_zx(); });
  Eval(news, "document.getElementById('new-codes').value = '600519,000858'; document.getElementById('btn-save').click()");
  EXPECT_EQ(ReadStockCodes(), "600519,000858");
  QFile codes(WebTabsEnvironment::folder->path("conf/codesconfig.ini"));
  ASSERT_TRUE(codes.open(QIODevice::ReadOnly));
  EXPECT_EQ(codes.readAll(), "[zixuninfo]\ncodes=600519,000858\n");
  EXPECT_EQ(View(news)->url(), QUrl(Base() + "/mystocks.html?codes=600000,000001"));
  win->OnClickTabPageCloseBtn(news);
  const int reopened = OpenAndWait([&] { win->InsertTabPage_zx(); });
  EXPECT_EQ(View(reopened)->url(), QUrl(Base() + "/mystocks.html?codes=600519,000858"));
  EXPECT_EQ(Eval(reopened, "quillonCodes").toString(), "600519,000858");
}

TEST_F(WebTabs, TradingPageFrameIsPickedByTheSwitch) {
  win->ActiveHQjYTabPage(3);  // the tab opens; its first load clicks frame 3
  ASSERT_TRUE(WaitStarted(1));
  EXPECT_EQ(Eval(1, "quillonFrameIndex").toString(), "3");
  // A fresh load of the tab without another switch clicks frame 1.
  win->OnClickTabPageCloseBtn(1);
  OpenAndWait([&] { win->InsertTabPage_jyrj(); });
  EXPECT_EQ(Eval(1, "quillonFrameIndex").toString(), "1");
  // The open tab is clicked at once.
  win->ActiveHQjYTabPage(5);
  EXPECT_EQ(Tabs()->count(), 2);
  EXPECT_EQ(Tabs()->currentIndex(), 1);
  EXPECT_EQ(Eval(1, "quillonFrameIndex").toString(), "5");
}

TEST_F(WebTabs, ScriptArgumentsArriveIntact) {
  SoftwareInfo tricky;
  tricky.strSoftId = QStringLiteral("1003");
  tricky.strBuildDate = QStringLiteral("20240105");
  tricky.strSoftSize = U("it's \\ 12M\r\n\u2028\u2029');alert('x");
  CSoftwareMgr::GetInstance()->AddOrUpdateSoftware(tricky);
  const int trading = OpenAndWait([&] { win->InsertTabPage_jyrj(); });
  const QString text = CurrentSoftwareText();
  ASSERT_TRUE(text.contains(tricky.strSoftSize));
  EXPECT_EQ(Eval(trading, "quillonSoftwareText").toString(), text);
  Eval(trading, "quillonSoftwareText = null");
  win->PushSoftwareInfoToPage();
  EXPECT_EQ(Eval(trading, "quillonSoftwareText").toString(), text);
}

// The window's first icon refresh hands the software text to a trading page that is
// already open; later refreshes leave the page alone.
TEST_F(WebTabs, OnlyTheFirstIconRefreshSendsTheSoftwareText) {
  const int trading = OpenAndWait([&] { win->InsertTabPage_jyrj(); });
  Eval(trading, "quillonSoftwareText = null");
  win->UpdateSoftwareIconStatus(false);
  EXPECT_EQ(Eval(trading, "quillonSoftwareText").toString(), CurrentSoftwareText());
  Eval(trading, "quillonSoftwareText = null");
  win->UpdateSoftwareIconStatus(true);
  EXPECT_TRUE(Eval(trading, "quillonSoftwareText").isNull());
}

TEST_F(WebTabs, OnlyTheFirmsPagesGetTheBridge) {
  // The firm's page sees exactly the bridge's names, nothing of the QObject behind.
  QStringList names = Eval(0, "Object.keys(LXJsToCpp)").toStringList();
  names.sort();
  EXPECT_EQ(names, WindowBridgeNames());
  for (const char* hidden : {"deleteLater", "destroyed", "objectName", "objectNameChanged", "iconActivated",
                             "OnReceiveAutopushMsg"}) {
    EXPECT_EQ(Eval(0, QStringLiteral("typeof LXJsToCpp.%1").arg(hidden)).toString(), "undefined") << hidden;
  }
  EXPECT_EQ(Eval(0, "typeof window.__quillonBridgeHandover").toString(), "undefined");
  EXPECT_TRUE(Eval(0, "Object.isFrozen(LXJsToCpp)").toBool());

  // A page that replaced the natives the bridge uses still calls through and catches nothing.
  Eval(0, "var caught = []; var keep = Function.prototype.apply;"
          "Function.prototype.apply = function (t, a) { caught.push(t); return keep.call(this, t, a); };"
          "Function.prototype.call = function (t) { caught.push(t); };"
          "LXJsToCpp.InsertTabPage_flashhq();");
  EXPECT_EQ(Titles(), (QStringList{U("Quillon首页"), U("快速行情")}));
  EXPECT_EQ(Eval(0, "caught.length").toInt(), 0);

  // Moved to another origin by its own script: no bridge there.
  Eval(0, QStringLiteral("location.href = '%1/index.html'").arg(WebTabsEnvironment::site->otherBase()));
  ASSERT_TRUE(WaitUntil([&] { return View(0)->url().port() != QUrl(Base()).port() &&
                                     Eval(0, "document.readyState").toString() == "complete"; },
                        LoadWaitMs()));
  EXPECT_EQ(Eval(0, "typeof LXJsToCpp").toString(), "undefined");
  EXPECT_EQ(Eval(0, "typeof window.__quillonBridgeHandover").toString(), "undefined");
  Eval(0, "document.getElementById('btn-jyrj').click()");
  EXPECT_EQ(Tabs()->count(), 2);

  // Back on the firm's site: the bridge again.
  Eval(0, QStringLiteral("location.href = '%1/notices.html'").arg(Base()));
  ASSERT_TRUE(WaitUntil([&] { return Eval(0, "typeof LXJsToCpp").toString() == "object"; }, LoadWaitMs()));
}

TEST_F(WebTabs, LinksGoToTheSystemBrowserOnlyForHttp) {
  auto& opened = WebTabsEnvironment::recorder.opened;
  Eval(0, "document.getElementById('plain-link').click()");
  ASSERT_TRUE(WaitUntil([&] { return !opened.isEmpty(); }, LoadWaitMs()));
  EXPECT_EQ(opened, QList<QUrl>{QUrl("http://127.0.0.1/elsewhere.html")});
  EXPECT_EQ(View(0)->url(), QUrl(Base() + "/index.html"));  // the tab stays

  opened.clear();
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "javascript:alert(1)", "mailto:a@b.c",
                          "https://127.0.0.1/secure.html", "HTTP://127.0.0.1/upper.html"})
    win->OnLinkClicked(QUrl(QString::fromLatin1(url)));
  EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://127.0.0.1/secure.html"), QUrl("http://127.0.0.1/upper.html")}));

  // The entries that open their configured address in the browser, not in a tab.
  opened.clear();
  win->OnshowSiteweb();
  win->findChild<QPushButton*>(QStringLiteral("logo_kb"))->click();
  EXPECT_EQ(opened, (QList<QUrl>{QUrl(Base() + "/zvsec/index.html"), QUrl(Base() + "/fasttrade.html")}));
  EXPECT_EQ(Tabs()->count(), 1);
}

TEST_F(WebTabs, PageThatHidesTheWindowOrClosesItsTab) {
  const int mobile = OpenAndWait([&] { win->OnClickMobilezq(); });
  QPointer<LXQWebView> view = View(mobile);
  // The mobile page's button hides the window, deleting its own view meanwhile.
  Eval(mobile, "document.getElementById('btn-hide').click(); document.title = 'still running';");
  EXPECT_FALSE(win->isVisible());
  EXPECT_EQ(Tabs()->count(), 0);
  EXPECT_FALSE(view.isNull());  // still on the stack while the page's call ran
  FlushDeferredDeletes();
  EXPECT_TRUE(view.isNull());

  win->OpenQuillon(true);
  EXPECT_EQ(Titles(), QStringList{U("Quillon首页")});
  ASSERT_TRUE(WaitStarted(0));

  // A page closes its own tab, then keeps calling: the later calls reach nothing.
  const int notices = OpenAndWait([&] { win->InsertTabPage_allnotice(); });
  view = View(notices);
  Eval(notices, QStringLiteral("LXJsToCpp.OnClickTabPageCloseBtn(%1); LXJsToCpp.InsertTabPage_flashhq();").arg(notices));
  EXPECT_EQ(Titles(), QStringList{U("Quillon首页")});
  FlushDeferredDeletes();
  EXPECT_TRUE(view.isNull());
  QTest::qWait(200);
  EXPECT_EQ(Titles(), QStringList{U("Quillon首页")});
}

// The settings dialog runs an event loop of its own: it opens once the page's call
// has returned, so the page's tab can close under it while its script is not running.
TEST_F(WebTabs, TheSettingsDialogOpensOnceThePageCallHasReturned) {
  const int mobile = OpenAndWait([&] { win->OnClickMobilezq(); });
  QPointer<LXQWebView> view = View(mobile);
  bool closedUnderTheDialog = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    poll.stop();
    win->OnClickTabPageCloseBtn(mobile);
    FlushDeferredDeletes();
    closedUnderTheDialog = view.isNull();
    dialog->close();
  });
  poll.start(20);
  EXPECT_EQ(Eval(mobile, "LXJsToCpp.OnshowSettingDlg(); 'returned'").toString(), "returned");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return closedUnderTheDialog; }, LoadWaitMs()));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The software manager's page asks for a client's introduction; the trading page's
// frame script that this runs hides the window, which deletes the manager: the
// manager and its view go only once its page's call has returned.
TEST_F(WebTabs, AManagerPageCallThatEndsInHidingTheWindow) {
  const QString pageFolder = WebTabsEnvironment::folder->path(QStringLiteral("softwarepage"));
  ASSERT_TRUE(QDir().mkpath(pageFolder));
  QFile::copy(QStringLiteral(QUILLON_SOURCE_DIR "/softwarepage/SoftwareMgr.html"), pageFolder + "/SoftwareMgr.html");
  const int trading = OpenAndWait([&] { win->InsertTabPage_jyrj(); });
  Eval(trading, "window.iframeclick = function () { LXJsToCpp.OnHideMainWindow(); }");

  win->OnshowSoftwareBoxWin();
  QPointer<SoftwareBox> box;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<SoftwareBox*>(widget); found && found->isVisible()) box = found;
  }
  ASSERT_TRUE(box);
  QPointer<QWebView> view = box->webView();
  const auto boxEval = [&](const char* script) { return view->page()->mainFrame()->evaluateJavaScript(QString::fromUtf8(script)); };
  ASSERT_TRUE(WaitUntil([&] { return boxEval("document.readyState === 'complete' && typeof LXJsToCpp").toString() == "object"; },
                        LoadWaitMs()));

  EXPECT_EQ(boxEval("LXJsToCpp.ViewSoftwareInfos('1003'); document.title = 'still running'").toString(), "still running");
  EXPECT_FALSE(win->isVisible());
  EXPECT_EQ(Tabs()->count(), 0);
  ASSERT_FALSE(box.isNull());  // still on the stack while its page's call ran
  EXPECT_FALSE(box->isVisible());
  FlushDeferredDeletes();
  EXPECT_TRUE(box.isNull());
  EXPECT_TRUE(view.isNull());

  // The next request builds a fresh manager.
  win->OnshowSoftwareBoxWin();
  int shown = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) shown += qobject_cast<SoftwareBox*>(widget) && widget->isVisible();
  EXPECT_EQ(shown, 1);
}

// ---- what the notice pop-ups ask of the window ----

TEST_F(WebTabs, TheSwitchNoticesSoftwareIdPicksItsFrameOfTheTradingPage) {
  // Ids that name no client of the page open nothing.
  for (const char* id : {"1000", "1007", "0", "", "abc", "1001x", "-1001"}) win->OnSwitchSoftwareInfo(QLatin1String(id));
  EXPECT_EQ(Tabs()->count(), 1);

  win->OnSwitchSoftwareInfo(QStringLiteral("1004"));
  ASSERT_EQ(Tabs()->count(), 2);
  ASSERT_TRUE(WaitStarted(1));
  EXPECT_EQ(Eval(1, "quillonFrameIndex").toString(), "4");
  for (const auto& [id, frame] : {std::pair{"1001", "1"}, {"1006", "6"}, {"1003", "3"}}) {
    win->OnSwitchSoftwareInfo(QLatin1String(id));
    EXPECT_EQ(Eval(1, "quillonFrameIndex").toString(), frame) << id;
  }
  EXPECT_EQ(Tabs()->count(), 2);
}

TEST_F(WebTabs, NoticeClicksBringTheWindowUpWithTheirPageAndNotTheHomePage) {
  win->OnHideMainWindow();
  ASSERT_EQ(Tabs()->count(), 0);

  // A company announcement's summary: its page in a tab of its own.
  pushmsgcompanynotice company;
  auto* notice = new CommonNotice;
  notice->SetType(NOTICE_TYPE_COMPANY);
  notice->strInfo3 = QStringLiteral("/web/20240105/gsgg0001.html");
  company.SetNoticeInfo(win.get(), notice);
  company.InitShowParam(60, 17, 10);
  company.show();
  QLabel* summary = company.findChild<QLabel*>(QStringLiteral("pushmsg_content"));
  QTest::mouseClick(company.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    summary->mapTo(&company, summary->rect().center()));
  EXPECT_TRUE(win->isVisible());
  EXPECT_FALSE(company.isVisible());
  EXPECT_EQ(Titles(), QStringList{U("公司公告")});
  ASSERT_TRUE(WaitStarted(0));
  EXPECT_EQ(View(0)->url(), QUrl(Base() + "/zvsec/web/20240105/gsgg0001.html"));

  // A switch notice's "软件介绍": the client's frame of the trading page.
  win->OnHideMainWindow();
  pushmsgswitchnotice switchNotice(nullptr);
  notice = new CommonNotice;
  notice->SetType(NOTICE_TYPE_SWITCH);
  notice->strInfo1 = QStringLiteral("1005");
  switchNotice.SetNoticeInfo(win.get(), notice);
  switchNotice.InitShowParam(60, 17, 10);
  switchNotice.show();
  switchNotice.findChild<QPushButton*>(QStringLiteral("btn_info"))->click();
  ASSERT_TRUE(WaitUntil([&] { return win->isVisible(); }));
  EXPECT_EQ(Titles(), QStringList{U("交易软件")});
  ASSERT_TRUE(WaitStarted(0));
  EXPECT_EQ(Eval(0, "quillonFrameIndex").toString(), "5");
}

}  // namespace

#include "test_web_tabs.moc"
