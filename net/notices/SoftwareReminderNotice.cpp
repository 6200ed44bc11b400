/*
 * Shared behaviour of the two reminder kinds: each subclass builds its form and passes the widgets
 * to SetUpForm, after which filling, downloading and closing run here.
 */
#include "net/notices/SoftwareReminderNotice.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <utility>

SoftwareReminderNotice::SoftwareReminderNotice(QWidget* parent, QString text)
    : ClientSoftwareNotice(parent), text_(std::move(text)) {}

void SoftwareReminderNotice::SetUpForm(const Form& form) {
  FinishPopupWindow(form.closeButton);
  content_ = form.content;
  // The name comes from the server's software list.
  ShowAsPlainText({content_});
  connect(form.download, &QPushButton::clicked, this, &SoftwareReminderNotice::OnClickDownload);
  connect(form.gotIt, &QPushButton::clicked, this, &SoftwareReminderNotice::closeWindow);
}

void SoftwareReminderNotice::SetNoticeInfo(QObject* mainWindow, CommonNotice* notice) {
  if (TakeNotice(mainWindow, notice)) ConnectDownloadToMainWindow();
  // Without a notice the name is empty, so %1 is replaced by nothing rather than left in the text.
  content_->setText(text_.arg(Notice() ? Notice()->strInfo2 : QString()));
}

void SoftwareReminderNotice::OnClickDownload() {
  AskForDownload();
  closeWindow();
}

// Accepting without calling the base handler keeps the base class from acting on the click.
void SoftwareReminderNotice::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
