/*
 * Builds the kind-257 form and hands its widgets to the shared reminder code, which puts the
 * software name at the text's %1.
 */
#include "net/notices/pushmsgneedupdatenotice.h"
#include "ui_pushmsgneedupdatenotice.h"

pushmsgneedupdatenotice::pushmsgneedupdatenotice(QWidget* parent)
    : SoftwareReminderNotice(parent, QStringLiteral("系统检测到您的软件“%1”有新版本，请按照提示进行升级，谢谢！")),
      ui_(std::make_unique<Ui::pushmsgneedupdatenotice>()) {
  ui_->setupUi(this);
  SetUpForm({ui_->lab_close, ui_->btn_download, ui_->btn_close, ui_->pushmsg_content});
}

pushmsgneedupdatenotice::~pushmsgneedupdatenotice() = default;
