// The software-manager window on the offscreen platform with the real page of
// softwarepage/: the rows it writes from the software table, progress, the page's
// commands through its bridge, and the pending row. The download manager runs over
// the fake grabkit, so a page command shows as a race start.
#include "FakeGrabkit.h"
#include "QStringPrinter.h"
#include "TestProgramFolder.h"
#include "WaitUntil.h"
#include "app/CommonWindow.h"
#include "app/Mainwin.h"
#include "app/SoftwareBox.h"
#include "software/CSoftwareMgr.h"
#include "software/grabkitMgr.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QWebFrame>
#include <QWebView>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Converts a UTF-8 literal to a QString, so the Chinese texts the page shows can be compared as
// they are written in the source.
QString U(const char* text) { return QString::fromUtf8(text); }

// One program folder with the page, a registry of its own and the download manager
// over the fake grabkit, for the whole process: the singletons read them once.
class SoftwareBoxEnvironment : public ::testing::Environment {
 public:
  // Runs once, before any test, so the registry variable and the download manager's environment
  // are in place before the first singleton is reached; setenv's last argument 1 overwrites any
  // value already set.
  void SetUp() override {
    folder_ = std::make_unique<TestProgramFolder>();
    ::setenv("QUILLON_REGISTRY", folder_->path(QStringLiteral("registry")).toUtf8().constData(), 1);
    // QUILLON_SOURCE_DIR is a string macro joined to the literal at compile time; only
    // SoftwareMgr.html is copied into the program folder's softwarepage/.
    const QString pages = QStringLiteral(QUILLON_SOURCE_DIR "/softwarepage/");
    ASSERT_TRUE(QDir().mkpath(folder_->path(QStringLiteral("softwarepage"))));
    ASSERT_TRUE(QFile::copy(pages + QStringLiteral("SoftwareMgr.html"),
                            folder_->path(QStringLiteral("softwarepage/SoftwareMgr.html"))));
    // The manager gets the fake grabkit entries and this program folder; moved in before any test
    // asks CGrabkitMgr for its instance.
    CGrabkitMgr::Environment environment;
    environment.grabkit = fakegrabkit::Entries();
    environment.programFolder = folder_->path();
    CGrabkitMgr::SetEnvironment(std::move(environment));
  }
  // Deletes the program folder only after the last test has run.
  void TearDown() override { folder_.reset(); }

 private:
  std::unique_ptr<TestProgramFolder> folder_;
};
// Registering during static initialisation makes gtest own the environment; the constant exists
// only so this call runs.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SoftwareBoxEnvironment);

SoftwareInfo Client(const char* id) {
  SoftwareInfo info;
  info.strSoftId = QString::fromLatin1(id);
  info.strRegeditPath = QStringLiteral("BoxClient") + info.strSoftId;
  info.strExeName = QStringLiteral("client");
  info.strSoftVersion = QStringLiteral("2.0");
  info.strNewPackVersion = QStringLiteral("2.0.1");
  info.strSoftSize = QStringLiteral("1.50M");
  info.strBuildDate = QStringLiteral("20260102");
  info.strDownNumber = QStringLiteral("7");
  info.strNewPackDownPath = QStringLiteral("http://127.0.0.1:9/packs/%1/full/").arg(info.strSoftId);
  return info;
}

class SoftwareBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is shared by all tests, so these three records are written again before every
    // test.
    for (const char* id : {"2001", "2002", "2003"}) CSoftwareMgr::GetInstance()->AddOrUpdateSoftware(Client(id));
    box = std::make_unique<SoftwareBox>();
    // The spy counts the web view's finished loads, so tests that reload expect 2, 3 and so on.
    loads = std::make_unique<QSignalSpy>(box->webView(), &QWebView::loadFinished);
    // The first load must finish, then row 2003's downloads cell must read "7" before any test
    // touches the rows.
    ASSERT_TRUE(WaitUntil([&] { return loads->count() == 1; }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return Cell("2003", 4) == QStringLiteral("7"); }, 30000));
    // Clears the race starts recorded while the window was built, so a test counts only its own.
    fakegrabkit::reset();
  }
  void TearDown() override {
    // The window goes first, then any process a test created for the three ids, so none carries
    // into the next test.
    box.reset();
    for (const char* id : {"2001", "2002", "2003"}) CGrabkitMgr::GetInstance()->RemoveProcess(QString::fromLatin1(id));
  }

  static QVariant EvalIn(SoftwareBox& window, const QString& script) {
    return window.webView()->page()->mainFrame()->evaluateJavaScript(script);
  }
  QVariant Eval(const QString& script) { return EvalIn(*box, script); }
  // The text of a row's cell: 0 name, 1 state, 2 size, 3 date, 4 downloads, 5 version.
  static QString CellIn(SoftwareBox& window, const char* id, int column) {
    // The script yields null when the row is missing, which toString turns into an empty string.
    const QString script =
        QStringLiteral("(function(){var r=document.getElementById('row_%1');return r?r.cells[%2].textContent:null;})()");
    return EvalIn(window, script.arg(QString::fromLatin1(id)).arg(column)).toString();
  }
  QString Cell(const char* id, int column) { return CellIn(*box, id, column); }
  // Unlike Cell, this assumes the row and its .progress element exist.
  QString Progress(const char* id) {
    return Eval(QStringLiteral("document.getElementById('row_%1').querySelector('.progress').textContent")
                    .arg(QString::fromLatin1(id)))
        .toString();
  }
  // Writes the downloads figure under the table's recursive lock; the id must already be in the
  // table.
  static void SetDownloads(const char* id, const QString& value) {
    CSoftwareMgr* const software = CSoftwareMgr::GetInstance();
    std::lock_guard<std::recursive_mutex> lock(software->GetTableLock());
    software->FindSoftware(QString::fromLatin1(id))->strDownNumber = value;
  }

  std::unique_ptr<SoftwareBox> box;
  std::unique_ptr<QSignalSpy> loads;
};

// RowScript maps state to '1', '2' or '3'; a record needing an update shows its installed version
// "2.0", the others the pack version "2.0.1"; only an eight-digit date becomes "2026年01月02日",
// while "2026-01-02", seven digits or an empty date pass through unchanged.
TEST(SoftwareBoxRow, RowScriptFromTheRecord) {
  const struct {
    int state;
    const char* date;
    const char* script;
  } cases[] = {
      {SOFT_STATE_NOT_INSTALLED, "20260102", "display('7','1','1.50M','2026年01月02日','9','','2.0.1','md5')"},
      {SOFT_STATE_NEED_UPDATE, "20260102", "display('7','2','1.50M','2026年01月02日','9','','2.0','md5')"},
      {SOFT_STATE_LATEST, "2026-01-02", "display('7','3','1.50M','2026-01-02','9','','2.0.1','md5')"},
      {SOFT_STATE_LATEST, "2026012", "display('7','3','1.50M','2026012','9','','2.0.1','md5')"},
      {SOFT_STATE_LATEST, "", "display('7','3','1.50M','','9','','2.0.1','md5')"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh record so no field carries over from the previous case.
    SoftwareInfo info = Client("7");
    info.nState = c.state;
    info.strBuildDate = QString::fromLatin1(c.date);
    info.strDownNumber = QStringLiteral("9");
    info.strExeMd5 = QStringLiteral("md5");
    EXPECT_EQ(SoftwareBox::RowScript(info), U(c.script)) << c.state << c.date;
  }
}

TEST_F(SoftwareBoxTest, WritesARowForEveryRecordAndSkipsRunningDownloads) {
  for (const char* id : {"2001", "2002", "2003"}) {
    EXPECT_EQ(Cell(id, 1), U("未安装")) << id;
    EXPECT_EQ(Cell(id, 2), U("1.50M"));
    EXPECT_EQ(Cell(id, 3), U("2026年01月02日"));
    EXPECT_EQ(Cell(id, 5), U("2.0.1"));
  }
  // 2002 is being downloaded: a new list leaves its row alone.
  CGrabkitMgr::GetInstance()->WithProcess(QStringLiteral("2002"), [](DownloadProcess&) {});
  SetDownloads("2001", QStringLiteral("8"));
  SetDownloads("2002", QStringLiteral("8"));
  box->UpdateSoftwareInfo();
  EXPECT_EQ(Cell("2001", 4), QStringLiteral("8"));
  EXPECT_EQ(Cell("2002", 4), QStringLiteral("7"));
  // ...but a page request, a given-up download and a state change rewrite it.
  const struct {
    const char* what;
    std::function<void()> write;
  } rewrites[] = {
      {"GetSoftInfo", [&] { box->GetSoftInfo(QStringLiteral("2002")); }},
      {"RetryProcess", [&] { box->RetryProcess(QStringLiteral("2002")); }},
      {"slots_UpdateSoftwareStatus", [&] { box->slots_UpdateSoftwareStatus(QStringLiteral("2002")); }},
  };
  // Counting up from 10 gives 11, 12 and 13, none equal to the earlier 7 or 8, so a cell that was
  // not rewritten cannot match by chance.
  int round = 10;
  for (const auto& r : rewrites) {
    SetDownloads("2002", QString::number(++round));
    r.write();
    EXPECT_EQ(Cell("2002", 4), QString::number(round)) << r.what;
  }
  // An id missing from the table must not make the page grow a row.
  box->RetryProcess(QStringLiteral("9999"));  // no record: nothing, no row
  EXPECT_EQ(Eval(QStringLiteral("document.getElementById('row_9999')")).isNull(), true);
}

TEST_F(SoftwareBoxTest, ValuesReachThePageAsText) {
  // The value holds a quote, a backslash, double quotes, an HTML tag, a newline and text that
  // would end a script string; it must come back verbatim and create no <b> element.
  const QString tricky = U("it's \\ \"x\" <b>y</b>\n');alert(1);//");
  SetDownloads("2003", tricky);
  box->GetSoftInfo(QStringLiteral("2003"));
  EXPECT_EQ(Cell("2003", 4), tricky);
  EXPECT_EQ(Eval(QStringLiteral("document.getElementsByTagName('b').length")).toInt(), 0);
}

// Capped at 100; the download manager's bare figure of a speed is in KB/s.
TEST_F(SoftwareBoxTest, ProgressIsCappedAt100) {
  const struct {
    const char* percent;
    const char* speed;
    const char* shown;
  } cases[] = {{"42", "10KB/s", " 42% 10KB/s"}, {"150", "10KB/s", " 100% 10KB/s"}, {"abc", "10KB/s", " abc% 10KB/s"},
               {"7", "261", " 7% 261KB/s"},     {"8", "", " 8%"}};
  for (const auto& c : cases) {
    box->UpdateProgress(QStringLiteral("2001"), QString::fromLatin1(c.percent), QString::fromLatin1(c.speed));
    EXPECT_EQ(Progress("2001"), QString::fromLatin1(c.shown)) << c.percent << " " << c.speed;
  }
}

TEST_F(SoftwareBoxTest, PageCommandsReachTheDownloadManager) {
  const struct {
    const char* call;
    int races;
  } cases[] = {
      {"LXJsToCpp.DoSoftState('2001', 1)", 1}, {"LXJsToCpp.DoSoftState('2001', 2)", 1},
      {"LXJsToCpp.DoSoftState('2001', 4)", 1}, {"LXJsToCpp.DoSoftState('2001', 3)", 0},
      {"LXJsToCpp.DoSoftState('2001', 0)", 0}, {"LXJsToCpp.StopOrPauseof('2001', 3)", 1},
      {"LXJsToCpp.StopOrPauseof('2001', 7)", 0},
  };
  for (const auto& c : cases) {
    fakegrabkit::reset();
    Eval(QString::fromLatin1(c.call));
    const auto starts = fakegrabkit::starts();
    // ASSERT stops the loop before starts[0] is read when no race was started.
    ASSERT_EQ(static_cast<int>(starts.size()), c.races) << c.call;
    if (c.races) {
      EXPECT_EQ(starts[0].user.phase, PHASE_UPDATER) << c.call;
    }
  }
  // After the page's commands, the manager reports this window as its view.
  EXPECT_EQ(CGrabkitMgr::GetInstance()->View(), box.get());
  // Pause and cancel drop the process.
  for (const char* call : {"LXJsToCpp.StopOrPauseof('2001', 1)", "LXJsToCpp.StopOrPauseof('2001', 2)"}) {
    // Each round first makes a process for 2001, then expects pause (1) and cancel (2) to remove
    // it; the wait allows the removal to finish after the call returns.
    CGrabkitMgr::GetInstance()->WithProcess(QStringLiteral("2001"), [](DownloadProcess&) {});
    Eval(QString::fromLatin1(call));
    EXPECT_TRUE(WaitUntil([] { return !CGrabkitMgr::GetInstance()->HasProcess(QStringLiteral("2001")); })) << call;
  }
  QSignalSpy views(box.get(), &SoftwareBox::signals_ViewSoftwareInfos);
  Eval(QStringLiteral("LXJsToCpp.ViewSoftwareInfos('2003')"));
  ASSERT_EQ(views.count(), 1);
  EXPECT_EQ(views[0][0].toString(), QStringLiteral("2003"));
}

// However often the page asks for a download, the manager's signals reach the
// window once: every progress step shows once, in order.
TEST_F(SoftwareBoxTest, EachProgressStepReachesThePageOnceAfterManyCommands) {
  for (const char* call : {"LXJsToCpp.DoSoftState('2001', 1)", "LXJsToCpp.DoSoftState('2001', 4)",
                           "LXJsToCpp.StopOrPauseof('2001', 3)", "LXJsToCpp.DoSoftState('2001', 2)"})
    Eval(QString::fromLatin1(call));
  // Wraps the page's downloading function so every call is logged in window.steps and still
  // forwarded to the original, which updates the cell.
  Eval(QStringLiteral("window.steps = []; (function(shown){ window.downloading = function(id, p, s) {"
                      " steps.push(id + ':' + p); return shown(id, p, s); }; })(window.downloading)"));
  CGrabkitMgr* const downloads = CGrabkitMgr::GetInstance();
  // Emitting the manager's signal directly after four commands would show repeated steps if each
  // command had connected the window again.
  for (const char* percent : {"10", "55", "100"})
    emit downloads->UpdateProgress(QStringLiteral("2001"), QString::fromLatin1(percent), QStringLiteral("0"));
  // Delivers any queued signals before the page is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(Eval(QStringLiteral("steps.join(' ')")).toString(), QStringLiteral("2001:10 2001:55 2001:100"));
  EXPECT_EQ(Progress("2001"), QStringLiteral(" 100% 0KB/s"));
}

// The main window's window: a software list that arrives once it is open writes
// its rows; the install-state poll (no page update) does not.
TEST_F(SoftwareBoxTest, AListArrivingAfterTheMainWindowOpenedItWritesTheRows) {
  // Mainwin builds its own SoftwareBox; it is found among the top-level widgets as the one that is
  // not the fixture's.
  Mainwin win;
  win.OnshowSoftwareBoxWin();
  SoftwareBox* opened = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* candidate = qobject_cast<SoftwareBox*>(widget); candidate && candidate != box.get()) opened = candidate;
  }
  ASSERT_NE(opened, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return CellIn(*opened, "2003", 4) == QStringLiteral("7"); }, 30000));

  CSoftwareMgr::GetInstance()->AddOrUpdateSoftware(Client("2004"));
  // With false the poll changes nothing on the page, so the new record 2004 gets no row until the
  // call with true.
  win.UpdateSoftwareIconStatus(false);
  QCoreApplication::processEvents();
  EXPECT_TRUE(EvalIn(*opened, QStringLiteral("document.getElementById('row_2004')")).isNull());
  win.UpdateSoftwareIconStatus(true);
  EXPECT_TRUE(WaitUntil([&] { return CellIn(*opened, "2004", 4) == QStringLiteral("7"); }, 30000));
}

TEST_F(SoftwareBoxTest, TheBridgeIsAFrozenForwarderOnTheLocalPageOnly) {
  EXPECT_EQ(Eval(QStringLiteral("typeof LXJsToCpp.GetSoftInfo")).toString(), QStringLiteral("function"));
  // QObject members and the window's own slots must not be reachable from the page.
  for (const char* member : {"deleteLater", "destroyed", "objectName", "closeWindow", "LoadFinished"})
    EXPECT_EQ(Eval(QStringLiteral("typeof LXJsToCpp.%1").arg(QString::fromLatin1(member))).toString(),
              QStringLiteral("undefined"))
        << member;
  EXPECT_TRUE(Eval(QStringLiteral("Object.isFrozen(LXJsToCpp)")).toBool());
  EXPECT_EQ(Eval(QStringLiteral("Object.getOwnPropertyNames(LXJsToCpp).sort().join(' ')")).toString(),
            QStringLiteral("CancelProcess DoSoftState GetSoftInfo PauseProcess ResumeProcess StopOrPauseof ViewSoftwareInfos"));

  // Loading a page from another origin must leave it without the bridge.
  box->webView()->setHtml(QStringLiteral("<p>elsewhere</p>"), QUrl(QStringLiteral("http://elsewhere.example/")));
  ASSERT_TRUE(WaitUntil([&] { return loads->count() == 2; }, 30000));
  EXPECT_EQ(Eval(QStringLiteral("typeof LXJsToCpp")).toString(), QStringLiteral("undefined"));
}

TEST_F(SoftwareBoxTest, ThePendingRowIsFocusedAfterTheNextLoadOnly) {
  const QString focused = QStringLiteral("(function(){var r=document.querySelector('tr.focused');return r?r.id:'';})()");
  // The page is already loaded, so the row is focused at once; it stays focused after one more
  // load and is cleared after the next, so the pending row is used only once.
  box->slots_downloadSoftware(QStringLiteral("2002"));
  EXPECT_EQ(Eval(focused).toString(), QStringLiteral("row_2002"));  // at once, the page being there
  box->webView()->reload();
  ASSERT_TRUE(WaitUntil([&] { return loads->count() == 2; }, 30000));
  EXPECT_EQ(Eval(focused).toString(), QStringLiteral("row_2002"));
  box->webView()->reload();
  ASSERT_TRUE(WaitUntil([&] { return loads->count() == 3; }, 30000));
  EXPECT_EQ(Eval(focused).toString(), QString());
}

// Each load ends with the font the system version calls for: the larger one ("2")
// before Vista.
TEST_F(SoftwareBoxTest, EachLoadPicksTheFontBySystemVersion) {
  const struct {
    int major;
    const char* bodyClass;
  } cases[] = {{5, "font2"}, {6, ""}};
  for (const auto& c : cases) {
    // The installed query reports major 5 or 6, and each reload must end with "font2" or an empty
    // class; the real query is restored afterwards.
    SetWindowsVersionQuery([&c](int* major, int* minor) {
      *major = c.major;
      *minor = 1;
      return true;
    });
    // The count is read before each reload, since earlier cases have already added loads.
    const int before = loads->count();
    box->webView()->reload();
    ASSERT_TRUE(WaitUntil([&] { return loads->count() == before + 1; }, 30000));
    EXPECT_EQ(Eval(QStringLiteral("document.body.className")).toString(), QString::fromLatin1(c.bodyClass))
        << "Windows " << c.major;
  }
  SetWindowsVersionQuery(nullptr);
}

TEST_F(SoftwareBoxTest, ClosingKeepsThePage) {
  Eval(QStringLiteral("window.kept = 'yes'"));
  box->show();
  // Closing only hides the window: the page's script state, its single load and the rows written
  // by SetUp survive showing it again.
  box->closeWindow();
  EXPECT_FALSE(box->isVisible());
  box->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(Eval(QStringLiteral("window.kept")).toString(), QStringLiteral("yes"));
  EXPECT_EQ(loads->count(), 1);
  EXPECT_EQ(Cell("2001", 4), QStringLiteral("7"));
}

}  // namespace
