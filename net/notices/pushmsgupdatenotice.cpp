/*
 * Builds the upgrade pop-up: btn_ignore only closes, btn_update asks for the download and closes;
 * the texts are refilled from each notice given.
 */
#include "net/notices/pushmsgupdatenotice.h"
#include "ui_pushmsgupdatenotice.h"

pushmsgupdatenotice::pushmsgupdatenotice(QWidget* parent)
    : ClientSoftwareNotice(parent), ui_(std::make_unique<Ui::pushmsgupdatenotice>()) {
  ui_->setupUi(this);
  FinishPopupWindow(ui_->lab_close);
  ShowAsPlainText({ui_->pushmsg_title, ui_->pushmsg_content});
  // Connected directly, unlike the switch pop-up's queued clicks.
  connect(ui_->btn_ignore, &QPushButton::clicked, this, &pushmsgupdatenotice::closeWindow);
  connect(ui_->btn_update, &QPushButton::clicked, this, &pushmsgupdatenotice::OnClickUpdate);
}

pushmsgupdatenotice::~pushmsgupdatenotice() = default;

void pushmsgupdatenotice::SetNoticeInfo(QObject* mainWindow, CommonNotice* notice) {
  if (TakeNotice(mainWindow, notice)) ConnectDownloadToMainWindow();
  // Without a notice both labels are cleared.
  ui_->pushmsg_title->setText(Notice() ? Notice()->strInfo2 : QString());
  ui_->pushmsg_content->setText(Notice() ? Notice()->strInfo3 : QString());
}

void pushmsgupdatenotice::OnClickUpdate() {
  AskForDownload();
  closeWindow();
}
