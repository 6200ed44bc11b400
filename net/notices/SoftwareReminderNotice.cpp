#include "net/notices/SoftwareReminderNotice.h"

#include "platform/Log.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <utility>

SoftwareReminderNotice::SoftwareReminderNotice(QWidget* parent, QString text)
    : PopupNoticeDialog(parent), text_(std::move(text)) {}

void SoftwareReminderNotice::SetUpForm(const Form& form) {
  FinishPopupWindow(form.closeButton);
  content_ = form.content;
  // The name comes from the server's software list: shown as it is, never as markup.
  content_->setTextFormat(Qt::PlainText);
  connect(form.download, &QPushButton::clicked, this, &SoftwareReminderNotice::OnClickDownload);
  connect(form.gotIt, &QPushButton::clicked, this, &SoftwareReminderNotice::closeWindow);
}

void SoftwareReminderNotice::SetNoticeInfo(QObject* mainWindow, CommonNotice* notice) {
  if (TakeNotice(mainWindow, notice) &&
      !connect(this, SIGNAL(OnDownloadSoftwareInfo(QString)), mainWindow, SLOT(OnDownloadSoftwareInfo(QString)))) {
    QLOG_INFO(QStringLiteral("[主推相关]%1: the main window has no slot OnDownloadSoftwareInfo(QString)")
                  .arg(QLatin1String(metaObject()->className())));
  }
  content_->setText(text_.arg(Notice() ? Notice()->strInfo2 : QString()));
}

void SoftwareReminderNotice::OnClickDownload() {
  if (Notice()) emit OnDownloadSoftwareInfo(Notice()->strInfo1);
  closeWindow();
}

void SoftwareReminderNotice::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
