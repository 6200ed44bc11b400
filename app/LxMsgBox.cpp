/*
 * Shows the update box and, on its download button, starts the updater through the launcher,
 * asking the main window to quit only when the start succeeds. Both close buttons just hide the
 * box, so the same box can be shown again with a later command.
 */
#include "app/LxMsgBox.h"
#include "ui_LxMsgBox.h"

#include "app/Mainwin.h"
#include "platform/Launcher.h"
#include "platform/Log.h"
#include "platform/window/WindowRoutines.h"

namespace {
constexpr int kCornerSize = 6;
}  // namespace

LxMsgBoxDlg::LxMsgBoxDlg(std::shared_ptr<quillon::Launcher> launcher, QWidget* parent, Qt::WindowFlags flags)
    : DraggedDialog(parent, flags), ui_(std::make_unique<Ui::UpdateRemind>()), launcher_(std::move(launcher)) {
  ui_->setupUi(this);
  // Replaces the flags handed to the constructor, so the box is frameless whatever the caller
  // passed.
  setWindowFlags(Qt::FramelessWindowHint);
  SetRoundRegion(this, kCornerSize);
  connect(ui_->lab_close, &QPushButton::clicked, this, &LxMsgBoxDlg::closeWindow1);
  connect(ui_->btn_close, &QPushButton::clicked, this, &LxMsgBoxDlg::closeWindow1);
  connect(ui_->btn_download, &QPushButton::clicked, this, &LxMsgBoxDlg::OnClickokButton);
}

LxMsgBoxDlg::~LxMsgBoxDlg() = default;

void LxMsgBoxDlg::SetCommand(const QString& file, const QStringList& parameters, Mainwin* mainWindow) {
  file_ = file;
  parameters_ = parameters;
  mainWindow_ = mainWindow;
}

void LxMsgBoxDlg::ShowMsgBox() { show(); }

void LxMsgBoxDlg::closeWindow1() { hide(); }

// The program ends only once the updater runs: quitting without it would leave the
// user with neither the old program nor the new one.
void LxMsgBoxDlg::OnClickokButton() {
  // Preset for the case without a launcher; otherwise StartProgram is handed it to fill.
  QString whyNot = QStringLiteral("没有启动器");
  if (launcher_ && launcher_->StartProgram(file_, parameters_, &whyNot)) {
    if (mainWindow_) {
      QLOG_INFO(QStringLiteral("[Quillon自身相关]给主窗口发送退出的消息"));
      mainWindow_->OnQuitMessage();
    }
  } else {
    QLOG_INFO(QStringLiteral("[Quillon自身相关]升级程序启动失败，程序不退出:%1，原因:%2").arg(file_, whyNot));
  }
  // Hidden in both cases, not deleted: the prompt keeps this box for the next update.
  closeWindow1();
}
