/*
 * Builds the main window and runs its life apart from tabs, icons and timers. The constructor's
 * order matters: tabs_ must exist before the home page opens, the actions before the tray menu
 * that holds them, and the tray icon before ConnectUiSignals connects it. maximised_ and
 * normalGeometry_ are shared by SetMaximised, the title-bar buttons, mouse moves and
 * double-clicks. softwareBox_ is made in ShowSoftwareBox and ended in DropSoftwareBox, whose
 * deletion waits for the event loop while a page call is active. OnCopyData and OnQuitMessage
 * answer the two window messages.
 */
#include "app/Mainwin.h"

#include "app/SoftwareBox.h"
#include "ui_Mainwin.h"

#include "app/SettingDlg.h"
#include "app/webtabs/PageCallScope.h"
#include "app/webtabs/TabPages.h"
#include "net/notices/PushmsgMgr.h"
#include "platform/Log.h"
#include "platform/window/WindowRoutines.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>

namespace {

// Corner radius for SetRoundRegion, applied once at construction and again on every resize.
constexpr int kCornerSize = 6;

const QString kTrayIcon = QStringLiteral(":/skin/Resources/logo.ico");

// Whatever a sender put in, one short readable line.
QString Printable(const QByteArray& bytes) {
  // Printable ASCII other than the double quote and backslash passes as is; every other byte,
  // including each byte of non-ASCII text, becomes \xNN in lowercase hex. That keeps the quoted
  // payload in OnCopyData's log line from being closed early. For example, the bytes a, ", newline
  // give a\x22\x0a.
  constexpr int kShown = 64;
  QString out;
  for (const char c : bytes.left(kShown)) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\') {
      out += QLatin1Char(c);
    } else {
      out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
  }
  // Only the first 64 bytes are shown, so a 70-byte payload prints 64 characters' worth of bytes
  // followed by "...".
  if (bytes.size() > kShown) out += QStringLiteral("...");
  return out;
}

}  // namespace

Mainwin::Mainwin(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), ui_(std::make_unique<Ui::MainwinClass>()) {
  QLOG_INFO(QStringLiteral("[Quillon自身相关]Mainwin consturct begin"));
  ui_->setupUi(this);
  // Must come before OpenHomePage, which opens its tab through tabs_.
  tabs_ = std::make_unique<TabPages>(ui_->tabWidget);
  setWindowFlags(Qt::FramelessWindowHint);
  // Closing hides to the tray; only the exit item or the quit message end the program.
  QApplication::setQuitOnLastWindowClosed(false);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Highlight);
  // maximised_ is still false, so this only hides lab_restore and shows lab_max; the geometry is
  // left alone.
  SetMaximised(false);
  SetRoundRegion(this, kCornerSize);
  OpenHomePage();
  // CreateActions runs before createTrayIcon because the tray menu adds openAction_ and
  // exitAction_. ConnectUiSignals runs after both because it connects trayIcon_.
  CreateActions();
  createTrayIcon();
  ConnectUiSignals();
  InitSoftwareIcons();
  ui_->security->hide();
  StartTimers();
  QLOG_INFO(QStringLiteral("[Quillon自身相关]Mainwin consturct finished"));
}

Mainwin::~Mainwin() {
  // softwareBox_ has no parent, so it is deleted here. Deleting the child objects below also
  // removes them from the window's child list, so QObject's own cleanup does not delete them a
  // second time.
  softwareBox_.reset();
  tabs_.reset();
  delete trayMenu_;
  delete trayIcon_;
  delete openAction_;
  delete exitAction_;
  // An id of 0 means that timer was never started, and it is skipped.
  for (int id : {heartbeatTimerId_, statusPollTimerId_, missingSoftwareTimerId_, updateReminderTimerId_}) {
    if (id != 0) killTimer(id);
  }
  LogNormalExit();
}

void Mainwin::LogNormalExit() { QLOG_INFO(QStringLiteral("[Quillon自身相关]程序正常退出")); }

void Mainwin::CreateActions() {
  openAction_ = new QAction(QStringLiteral("打开Quillon"), this);
  // The lambda drops triggered's checked flag. A direct connection would pass that flag as
  // bOpenMainPage, so the home page would not open.
  connect(openAction_, &QAction::triggered, this, [this] { OpenQuillon(); });
  exitAction_ = new QAction(QStringLiteral("退出"), this);
  // Because quitting on the last window closing is off, this item and OnQuitMessage are the only
  // ways shown here to end the event loop.
  connect(exitAction_, &QAction::triggered, qApp, &QCoreApplication::quit);
}

void Mainwin::createTrayIcon() {
  trayMenu_ = new QMenu(this);
  trayMenu_->addAction(openAction_);
  trayMenu_->addSeparator();
  trayMenu_->addAction(exitAction_);
  trayIcon_ = new QSystemTrayIcon(this);
  trayIcon_->setContextMenu(trayMenu_);
  trayIcon_->setToolTip(QStringLiteral("ZarvaneQuillon"));
  trayIcon_->setIcon(QIcon(kTrayIcon));
  trayIcon_->show();
  QLOG_INFO(QStringLiteral("[Quillon自身相关]createTrayIcon finished"));
}

void Mainwin::ConnectUiSignals() {
  connect(ui_->lab_close, &QPushButton::clicked, this, &Mainwin::OnHideMainWindow);
  connect(ui_->lab_min, &QPushButton::clicked, this, &Mainwin::OnshowSmall);
  connect(ui_->lab_max, &QPushButton::clicked, this, &Mainwin::OnshowMaxRestore);
  connect(ui_->lab_restore, &QPushButton::clicked, this, &Mainwin::OnshowMaxRestore);
  connect(ui_->lab_setting, &QPushButton::clicked, this, &Mainwin::OnshowSettingDlg);
  connect(ui_->lab_siteweb, &QPushButton::clicked, this, &Mainwin::OnshowSiteweb);
  connect(ui_->website, &QPushButton::clicked, this, &Mainwin::OnClickWebsite);
  connect(ui_->hqjy, &QPushButton::clicked, this, &Mainwin::OnClickHqjy);
  connect(ui_->myinfo, &QPushButton::clicked, this, &Mainwin::OnClickMyInfo);
  connect(ui_->jyrj, &QPushButton::clicked, this, &Mainwin::OnClickjyrj);
  connect(ui_->mobilezq, &QPushButton::clicked, this, &Mainwin::OnClickMobilezq);
  connect(ui_->softwaremgr, &QPushButton::clicked, this, &Mainwin::OnshowSoftwareBoxWin);
  connect(ui_->tabWidget, &QTabWidget::currentChanged, this, &Mainwin::OnTabChanged);
  connect(ui_->tabWidget, &QTabWidget::tabCloseRequested, this, &Mainwin::OnClickTabPageCloseBtn);
  connect(trayIcon_, &QSystemTrayIcon::activated, this, &Mainwin::iconActivated);
  connect(ui_->logo_kb, &QPushButton::clicked, this, &Mainwin::OnClickIcon_kb);
  connect(ui_->logo_kc, &QPushButton::clicked, this, &Mainwin::OnClickIcon_kc);
  connect(ui_->logo_kd, &QPushButton::clicked, this, &Mainwin::OnClickIcon_kd);
  connect(ui_->logo_ke, &QPushButton::clicked, this, &Mainwin::OnClickIcon_ke);
  connect(ui_->logo_kf, &QPushButton::clicked, this, &Mainwin::OnClickIcon_kf);
  // Queued: the not-installed buttons' slots run from the event loop after the click has been
  // handled, not from inside the button's signal.
  connect(ui_->logo_kc_disable, &QPushButton::clicked, this, &Mainwin::OnClickIcon_kc_disable, Qt::QueuedConnection);
  connect(ui_->logo_kd_disable, &QPushButton::clicked, this, &Mainwin::OnClickIcon_kd_disable, Qt::QueuedConnection);
  connect(ui_->logo_ke_disable, &QPushButton::clicked, this, &Mainwin::OnClickIcon_ke_disable, Qt::QueuedConnection);
  connect(ui_->logo_kf_disable, &QPushButton::clicked, this, &Mainwin::OnClickIcon_kf_disable, Qt::QueuedConnection);
}

// --- show modes ---

void Mainwin::ShowWindow4CommandLine(int type) {
  QLOG_INFO(QStringLiteral("[Quillon自身相关]Mainwin::ShowWindow4CommandLine: %1").arg(type));
  if (type == 1) {
    // OnCopyData obeys "exit" only when startMode_ is 2, so after type 1 an "exit" message hides
    // the window. With the initial value of 1 the message is ignored, and type 2 leaves the mode
    // unchanged.
    startMode_ = 2;
  } else if (type == 3) {
    QLOG_INFO(QStringLiteral("[Quillon自身相关]托盘显示"));
    SetMainWindowVisible(false);
  }
}

void Mainwin::SetMainWindowVisible(bool show) {
  QLOG_INFO(QStringLiteral("[Quillon自身相关]Mainwin::SetMainWindowVisible: %1").arg(show ? "shown" : "hidden"));
  if (show) {
    QMainWindow::show();
  } else {
    setVisible(false);
  }
}

void Mainwin::OpenQuillon(bool bOpenMainPage) {
  SetMainWindowVisible(true);
  // Hiding cleared every tab, so this opens the home tab again rather than only selecting it.
  if (bOpenMainPage) OpenHomePage();
  show();
  activateWindow();
  // Every open comes back unmaximised: if maximised_ was set, normalGeometry_ is restored.
  SetMaximised(false);
  BringWindowToForeground(this);
}

void Mainwin::OnHideMainWindow() {
  // The window keeps no pages while hidden. The tabs and the software-manager window go first;
  // then the window is hidden and the popup flag reset.
  tabs_->Clear();
  DropSoftwareBox();
  SetMainWindowVisible(false);
  CPushmsgMgr::GetInstance(this)->SetPopupShowing(false);
}

void Mainwin::iconActivated(QSystemTrayIcon::ActivationReason reason) {
  // Only a double-click opens the window; the context menu covers the other uses.
  if (reason == QSystemTrayIcon::DoubleClick) OpenQuillon(true);
  QLOG_INFO(QStringLiteral("[Quillon自身相关]iconActivated finished"));
}

// --- window messages ---

void Mainwin::OnCopyData(const QByteArray& data) {
  const int end = data.indexOf('\0');
  // With no NUL the whole payload is the text. For example, "exit\0xy" gives text "exit" and logs
  // 7 bytes. Matching below is exact and case-sensitive.
  const QByteArray text = end < 0 ? data : data.left(end);
  QLOG_INFO(QStringLiteral("[Quillon自身相关]Mainwin got WM_COPYDATA \"%1\" (%2 bytes)")
                .arg(Printable(text))
                .arg(data.size()));
  if (text == "exit") {
    if (startMode_ == 2) OnHideMainWindow();
  } else if (text == "bingtotop") {
    OpenQuillon(true);
  }
}

void Mainwin::OnQuitMessage() {
  QLOG_INFO(QStringLiteral("[Quillon自身相关]收到WM_QUIT消息，程序要退出啦"));
  QCoreApplication::quit();
}

void Mainwin::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps Qt from closing the window; it is hidden and torn down the same way
  // the close button does it.
  event->ignore();
  OnHideMainWindow();
}

// --- title bar ---

void Mainwin::OnshowSmall() { showMinimized(); }

void Mainwin::OnshowMaxRestore() { SetMaximised(!maximised_); }

QRect Mainwin::MaximisedGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  // For example, an available area of 0,0 1920x1040 gives 0,0 1921x1041. With no primary screen
  // the null rect gives a 1x1 window at the origin.
  return QRect(area.topLeft(), area.size() + QSize(1, 1));
}

void Mainwin::SetMaximised(bool maximised) {
  // The button going away is hidden first: with both shown the title row would be
  // wider and stretch the window.
  (maximised ? ui_->lab_max : ui_->lab_restore)->hide();
  (maximised ? ui_->lab_restore : ui_->lab_max)->show();
  // The geometry is set here rather than left to the window manager, which may or
  // may not honour a maximise request for a frameless window.
  if (maximised && !maximised_) {
    // The geometry is saved only on the change to maximised, so a repeated SetMaximised(true)
    // keeps the first saved geometry.
    normalGeometry_ = geometry();
    setGeometry(MaximisedGeometry());
  } else if (!maximised && maximised_) {
    setGeometry(normalGeometry_);
  }
  maximised_ = maximised;
}

void Mainwin::OnshowSettingDlg() {
  // The result does not matter here: the download manager reads the proxy settings
  // when it starts a download.
  SettingDlg dialog(nullptr, Qt::WindowFlags());
  dialog.exec();
}

void Mainwin::OnshowSoftwareBoxWin() {
  ShowSoftwareBox();
  RequestSoftwareInfo();
}

void Mainwin::ShowSoftwareBox() {
  if (softwareBox_) {
    BringWindowToForeground(softwareBox_.get());
    const QRect desktop = QApplication::desktop()->geometry();
    // Centred on the whole desktop's geometry. For example, a 1920x1080 desktop and a 600x400 box
    // put the box at 660,340.
    softwareBox_->move((desktop.width() - softwareBox_->width()) / 2, (desktop.height() - softwareBox_->height()) / 2);
    softwareBox_->show();
    return;
  }
  // Parentless and owned by softwareBox_. The connections below are made once per box, because
  // DropSoftwareBox cuts them and leaves softwareBox_ empty.
  softwareBox_ = std::make_unique<SoftwareBox>(nullptr, Qt::WindowFlags());
  softwareBox_->show();
  SoftwareBox* const box = softwareBox_.get();
  connect(box, &SoftwareBox::signals_ViewSoftwareInfos, this, &Mainwin::slots_ViewSoftwareInfos);
  connect(this, &Mainwin::signals_downloadSoftware, box, &SoftwareBox::slots_downloadSoftware);
  connect(this, &Mainwin::UpdateSoftwareInfo, box, &SoftwareBox::UpdateSoftwareInfo, Qt::QueuedConnection);
  connect(this, &Mainwin::signals_UpdateSoftwareStatus, box, &SoftwareBox::slots_UpdateSoftwareStatus,
          Qt::QueuedConnection);
}

void Mainwin::DropSoftwareBox() {
  if (!softwareBox_) return;
  if (!PageCallScope::Active()) {
    softwareBox_.reset();
    return;
  }
  // The manager's own page may be the caller: its ViewSoftwareInfos runs the
  // trading page's script, which may hide the window.
  SoftwareBox* const box = softwareBox_.release();
  // Both directions are cut so that the hidden box neither receives the window's signals nor
  // reaches its slots before deleteLater runs. release() leaves softwareBox_ null, so the next
  // ShowSoftwareBox builds a new box.
  disconnect(box, nullptr, this, nullptr);
  disconnect(this, nullptr, box, nullptr);
  box->hide();
  box->deleteLater();
}

void Mainwin::OnTabChanged(int) {}

void Mainwin::slots_PopupMsgDlg() {}

// --- mouse, keys, resize ---

void Mainwin::mousePressEvent(QMouseEvent* event) {
  // The central widget gives drag_ its hit area. The press is accepted whether or not a drag
  // starts.
  drag_.Press(*this, *ui_->centralWidget, *event);
  event->accept();
}

void Mainwin::mouseMoveEvent(QMouseEvent* event) {
  // No dragging while maximised. The event is accepted only when drag_ moved the window.
  if (!maximised_ && drag_.Move(*this, *event)) event->accept();
}

void Mainwin::mouseReleaseEvent(QMouseEvent*) { drag_.Release(); }

void Mainwin::mouseDoubleClickEvent(QMouseEvent* event) {
  // Double-clicks outside the central widget's hit area do nothing.
  if (WindowDrag::InHitArea(*ui_->centralWidget, event->pos())) OnshowMaxRestore();
}

void Mainwin::keyPressEvent(QKeyEvent* event) {
  // Only Tab reaches the base handler, for focus movement; every other key is accepted and goes no
  // further.
  if (event->key() == Qt::Key_Tab) {
    QMainWindow::keyPressEvent(event);
  } else {
    event->accept();
  }
}

void Mainwin::resizeEvent(QResizeEvent* event) {
  // The rounded region is built for the current size, so it has to be rebuilt on every resize.
  SetRoundRegion(this, kCornerSize);
  QMainWindow::resizeEvent(event);
}
