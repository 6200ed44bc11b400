// The icon bar over clients laid out in a registry of the test's own: the looks
// follow the clients' program files, clicks start the installed program through a
// recording launcher or open the software manager at the client's row.
#include "InstalledClients.h"
#include "LogCapture.h"
#include "QStringPrinter.h"
#include "RecordingLauncher.h"
#include "WaitUntil.h"
#include "app/Mainwin.h"
#include "app/SoftwareBox.h"
#include "n4sdk/n4config.h"
#include "n4sdk/n4ref.h"
#include "software/CSoftwareMgr.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QWebFrame>
#include <QWebView>

#include <gtest/gtest.h>

#include <memory>

namespace {

const char* const kIconButtons[] = {"logo_kb",         "logo_kc", "logo_kc_disable", "logo_kd", "logo_kd_disable",
                                    "logo_ke",         "logo_ke_disable", "logo_kf", "logo_kf_disable"};

// The icon keys name these clients; SOFTWAREID_KF is missing from the file.
class IconBarEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Clients& clients = Clients::Get();
    const QString pages = QStringLiteral(QUILLON_SOURCE_DIR "/softwarepage/");
    ASSERT_TRUE(QDir().mkpath(clients.Folder().path(QStringLiteral("softwarepage"))));
    ASSERT_TRUE(QFile::copy(pages + QStringLiteral("SoftwareMgr.html"),
                            clients.Folder().path(QStringLiteral("softwarepage/SoftwareMgr.html"))));
    ids_ = HoldN4(NewConfig());
    for (const auto& [key, id] : {std::pair{"SOFTWAREID_KA", "5001"},
                                  {"SOFTWAREID_KB", "5002"},
                                  {"SOFTWAREID_KC", "5003"},
                                  {"SOFTWAREID_KD", "5004"},
                                  {"SOFTWAREID_KE", "5005"}})
      ASSERT_EQ(ids_->SetString("softwareinfo", key, id), 0);
    CSoftwareMgr::GetInstance()->SetSoftwareInfoConfig(ids_.get());
  }

 private:
  N4Ref<N4Config> ids_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new IconBarEnvironment);

class IconBar : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every case starts from the same machine: KA, KC current, KD out of date, KE
    // and the page-only KB missing.
    Clients& clients = Clients::Get();
    clients.Add(QStringLiteral("5001"), QStringLiteral("KA"), QStringLiteral("0"), Installed::kCurrent);
    clients.Add(QStringLiteral("5002"), QStringLiteral("KB"), QStringLiteral("0"), Installed::kNo);
    clients.Add(QStringLiteral("5003"), QStringLiteral("KC"), QStringLiteral("0"), Installed::kCurrent);
    clients.Add(QStringLiteral("5004"), QStringLiteral("KD"), QStringLiteral("0"), Installed::kOld);
    clients.Add(QStringLiteral("5005"), QStringLiteral("KE"), QStringLiteral("0"), Installed::kNo);
    Mainwin::SetTimerIntervals(Quiet());
  }

  // The icon buttons shown, in bar order.
  static QStringList Looks(const Mainwin& win) {
    QStringList shown;
    for (const char* name : kIconButtons) {
      if (win.findChild<QWidget*>(QLatin1String(name))->isVisibleTo(&win)) shown << QLatin1String(name);
    }
    return shown;
  }
  static QStringList Split(const char* names) { return QString::fromLatin1(names).split(QLatin1Char(' ')); }

  static SoftwareBox* ShownBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<SoftwareBox*>(widget);
      if (box && box->isVisible()) return box;
    }
    return nullptr;
  }
  // The software manager is open with the row of `id` focused (none for no id), once
  // its page is there.
  static bool BoxFocuses(const QString& id) {
    return WaitUntil(
        [&] {
          SoftwareBox* box = ShownBox();
          if (!box) return false;
          const QVariant focused = box->webView()->page()->mainFrame()->evaluateJavaScript(
              QStringLiteral("(function(){var r=document.querySelector('tr.focused');return r?r.id:'';})()"));
          return focused.toString() == (id.isEmpty() ? QString() : QStringLiteral("row_") + id);
        },
        30000);
  }

  static RecordingLauncher::Start Started(const char* id) { return {Clients::Get().Program(QLatin1String(id)), {}, {}}; }

  const std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
};

// Before the first software list every client shows its missing look; each refresh
// then follows the program files, and the install-state poll sees clients installed
// or removed outside the program.
TEST_F(IconBar, LooksFollowTheProgramFiles) {
  Mainwin::TimerIntervals intervals = Quiet();
  intervals.statusPollMs = 30;
  Mainwin::SetTimerIntervals(intervals);
  Mainwin win;
  win.SetLauncher(launcher);
  EXPECT_EQ(Looks(win), Split("logo_kb logo_kc_disable logo_kd_disable logo_ke_disable logo_kf_disable"));

  QSignalSpy toManager(&win, &Mainwin::UpdateSoftwareInfo);
  win.UpdateSoftwareIconStatus(true);
  EXPECT_EQ(Looks(win), Split("logo_kb logo_kc logo_kd logo_ke_disable logo_kf_disable"));
  EXPECT_EQ(toManager.count(), 1);

  Clients& clients = Clients::Get();
  clients.Lay(QStringLiteral("5003"), Installed::kNo);
  clients.Lay(QStringLiteral("5005"), Installed::kCurrent);
  EXPECT_TRUE(WaitUntil([&] { return Looks(win) == Split("logo_kb logo_kc_disable logo_kd logo_ke logo_kf_disable"); }))
      << Looks(win).join(' ').toStdString();
  EXPECT_EQ(toManager.count(), 1);  // the poll's refreshes leave the software manager alone
  EXPECT_EQ(launcher->Starts().size(), 0u);
}

// The software manager's page reads the install states too (its GetSoftInfo): a
// client it saw installed first is still a change for the poll, which redraws the
// icon bar and tells the manager.
TEST_F(IconBar, ThePollSeesAChangeThatThePageReadFirst) {
  Mainwin::TimerIntervals intervals = Quiet();
  intervals.statusPollMs = 30;
  Mainwin::SetTimerIntervals(intervals);
  Mainwin win;
  win.SetLauncher(launcher);
  win.UpdateSoftwareIconStatus(true);
  QSignalSpy toManager(&win, &Mainwin::signals_UpdateSoftwareStatus);

  // A change the poll itself finds: from here on it has looked at every client.
  Clients& clients = Clients::Get();
  clients.Lay(QStringLiteral("5003"), Installed::kNo);
  ASSERT_TRUE(WaitUntil([&] { return Looks(win).contains(QStringLiteral("logo_kc_disable")); }));

  // KE installed, and read by the page before the poll's next tick.
  clients.Lay(QStringLiteral("5005"), Installed::kCurrent);
  CSoftwareMgr::GetInstance()->RefreshInstallState();
  EXPECT_TRUE(WaitUntil([&] { return Looks(win).contains(QStringLiteral("logo_ke")); })) << Looks(win).join(' ').toStdString();
  EXPECT_TRUE(WaitUntil([&] {
    for (const QList<QVariant>& call : toManager) {
      if (call.at(0).toString() == QLatin1String("5005")) return true;
    }
    return false;
  }));
}

// Installed looks and the page's start calls start the program itself with no
// arguments, whatever its install state; missing looks open the software manager
// at their client, and a click on a program removed since the last refresh does
// nothing.
TEST_F(IconBar, ClicksStartTheClientOrOpenTheSoftwareManagerAtItsRow) {
  Mainwin win;
  win.SetLauncher(launcher);
  win.UpdateSoftwareIconStatus(false);
  auto click = [&](const char* name) {
    win.findChild<QPushButton*>(QLatin1String(name))->click();
    QCoreApplication::processEvents();  // the missing looks' clicks are queued
  };

  click("logo_kc");
  click("logo_kd");
  win.OnClickIcon_ka();
  EXPECT_EQ(launcher->Starts(), (std::vector<RecordingLauncher::Start>{Started("5003"), Started("5004"), Started("5001")}));
  EXPECT_EQ(ShownBox(), nullptr);

  const struct {
    void (Mainwin::*slot)();
    const char* id;
  } missing[] = {{&Mainwin::OnClickIcon_ke_disable, "5005"},
                 {&Mainwin::OnClickIcon_kb_disable, "5002"},
                 {&Mainwin::OnClickIcon_ka_disable, "5001"},
                 {&Mainwin::OnClickIcon_kd_disable, "5004"}};
  for (const auto& c : missing) {
    (win.*c.slot)();
    EXPECT_TRUE(BoxFocuses(QLatin1String(c.id))) << c.id;
  }
  click("logo_ke_disable");
  EXPECT_TRUE(BoxFocuses(QStringLiteral("5005")));
  // No key, no id: the manager opens on no row.
  click("logo_kf_disable");
  EXPECT_TRUE(BoxFocuses(QString()));

  Clients::Get().Lay(QStringLiteral("5003"), Installed::kNo);
  click("logo_kc");
  EXPECT_EQ(launcher->Starts().size(), 3u);
  win.UpdateSoftwareIconStatus(false);
  EXPECT_FALSE(win.findChild<QWidget*>(QStringLiteral("logo_kc"))->isVisibleTo(&win));
}

// The page's download call starts a current client and offers any other one for
// download; an id the table lacks does nothing.
TEST_F(IconBar, DownloadSoftwareStartsOnlyACurrentClient) {
  Mainwin win;
  win.SetLauncher(launcher);
  win.DownloadSoftware(QStringLiteral("5999"));
  QCoreApplication::processEvents();
  EXPECT_EQ(ShownBox(), nullptr);

  win.DownloadSoftware(QStringLiteral("5003"));
  EXPECT_EQ(launcher->Starts(), std::vector<RecordingLauncher::Start>{Started("5003")});
  EXPECT_EQ(ShownBox(), nullptr);

  for (const char* id : {"5004", "5005"}) {
    win.DownloadSoftware(QLatin1String(id));
    EXPECT_TRUE(BoxFocuses(QLatin1String(id))) << id;
  }
  EXPECT_EQ(launcher->Starts().size(), 1u);
}

// A program file name from the server that is not a plain name in the install
// folder is found and shown as installed, but never started; a start that fails is
// logged and not reported.
TEST_F(IconBar, OnlyAPlainProgramNameInTheInstallFolderStarts) {
  Clients& clients = Clients::Get();
  const struct {
    const char* id;
    const char* exeName;
    bool started;
  } cases[] = {{"5101", "bin/client", false}, {"5102", "a\\client", false}, {"5103", "trade client", true}};
  Mainwin win;
  win.SetLauncher(launcher);
  LogCapture log;
  for (const auto& c : cases) {
    clients.Add(QLatin1String(c.id), QStringLiteral("Odd"), QStringLiteral("0"), Installed::kCurrent,
                QString::fromUtf8(c.exeName));
    ASSERT_EQ(clients.State(QLatin1String(c.id)), SOFT_STATE_LATEST) << c.exeName;
    win.DownloadSoftware(QLatin1String(c.id));
    const std::vector<RecordingLauncher::Start> expected =
        c.started ? std::vector<RecordingLauncher::Start>{Started(c.id)} : std::vector<RecordingLauncher::Start>{};
    EXPECT_EQ(launcher->Starts(), expected) << c.exeName;
    EXPECT_EQ(log.Count(QStringLiteral("[软件信息相关]程序文件不在安装目录下，不启动：") + clients.Program(QLatin1String(c.id))),
              c.started ? 0 : 1)
        << c.exeName;
  }
  launcher->SetStartsFail(true);
  win.DownloadSoftware(QStringLiteral("5103"));
  EXPECT_EQ(launcher->Starts().size(), 2u);
  EXPECT_EQ(log.Count(clients.Program(QStringLiteral("5103")) + QStringLiteral(" not started: refused by the test")), 1);
}

// Each window starts its clients through the launcher it was given and holds it
// while it lives; a window given none starts nothing.
TEST_F(IconBar, EachWindowStartsThroughItsOwnLauncherAndHoldsIt) {
  auto own = std::make_shared<RecordingLauncher>();
  const std::weak_ptr<RecordingLauncher> ownAlive = own;
  {
    Mainwin first;
    Mainwin second;
    Mainwin without;
    first.SetLauncher(launcher);
    second.SetLauncher(std::move(own));
    first.OnClickIcon_ka();
    second.OnClickIcon_kc();
    without.OnClickIcon_kc();
    EXPECT_EQ(launcher->Starts(), std::vector<RecordingLauncher::Start>{Started("5001")});
    const std::shared_ptr<RecordingLauncher> held = ownAlive.lock();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->Starts(), std::vector<RecordingLauncher::Start>{Started("5003")});
  }
  EXPECT_TRUE(ownAlive.expired());
}

}  // namespace
