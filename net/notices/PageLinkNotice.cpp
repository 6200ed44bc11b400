/*
 * Fills a page-link pop-up from its notice. A click released over the summary becomes a tab
 * request to the main window, and then the cycle ends.
 */
#include "net/notices/PageLinkNotice.h"

#include "net/notices/InertRichText.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <utility>

PageLinkNotice::PageLinkNotice(QWidget* parent, QString tabTitle)
    : PopupNoticeDialog(parent), tabTitle_(std::move(tabTitle)) {}

void PageLinkNotice::SetUpForm(const Form& form) {
  FinishPopupWindow(form.closeButton);
  title_ = form.title;
  content_ = form.content;
  ShowAsPlainText({title_});
}

void PageLinkNotice::SetNoticeInfo(QObject* mainWindow, CommonNotice* notice) {
  // Only a main window new to this dialog gets connected, so repeated notices do not connect the
  // signal twice.
  if (TakeNotice(mainWindow, notice)) {
    ConnectToMainWindow(SIGNAL(InsertTabItemsByPageClick(QString, QString, QString)),
                        SLOT(InsertTabItemsByPageClick(QString, QString, QString)));
  }
  title_->setText(Notice() ? Notice()->strInfo1 : QString());
  const QString summary = Notice() ? Notice()->strInfo2 : QString();
  // A plain-text label shows the summary as it stands, and any other format goes through
  // InertRichText first.
  content_->setText(content_->textFormat() == Qt::PlainText ? summary : InertRichText(summary));
}

void PageLinkNotice::mouseReleaseEvent(QMouseEvent* event) {
  // This is the summary's rectangle in screen coordinates, so a release anywhere else on the
  // pop-up is ignored.
  const QRect onScreen(content_->mapToGlobal(QPoint(0, 0)), content_->size());
  if (onScreen.contains(event->globalPos())) OpenNoticeLink();
  event->accept();
}

void PageLinkNotice::OpenNoticeLink() {
  if (!Notice() || Notice()->strInfo3.isEmpty()) return;
  // Copied first: what the main window does may give this dialog its next notice.
  const QString link = Notice()->strInfo3;
  OpenMainWindow();
  emit InsertTabItemsByPageClick(QStringLiteral("1"), link, tabTitle_);
  closeWindow();
}
