/*
 * Builds the kind-256 form; setupUi runs first because SetUpForm needs the widgets it creates,
 * then the shared reminder code wires them.
 */
#include "net/notices/pushmsgneedsetupnotice.h"
#include "ui_pushmsgneedsetupnotice.h"

pushmsgneedsetupnotice::pushmsgneedsetupnotice(QWidget* parent)
    : SoftwareReminderNotice(parent, QStringLiteral("风险提醒：检测到您的机器未安装“%1”，为预防系统异常情况所带来的风险请下载安装，谢谢！")),
      ui_(std::make_unique<Ui::pushmsgneedsetupnotice>()) {
  ui_->setupUi(this);
  SetUpForm({ui_->lab_close, ui_->btn_download, ui_->btn_close, ui_->pushmsg_content});
}

pushmsgneedsetupnotice::~pushmsgneedsetupnotice() = default;
