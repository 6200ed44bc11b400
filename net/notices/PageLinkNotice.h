// A pop-up that announces a page of the firm's site (kinds 2 and 16): the notice's
// title (strInfo1) and summary (strInfo2), and, on a click on the summary, its page
// link (strInfo3, "/web/<date>/<file>.html") opened in a tab of the main window,
// which is brought up without its home tab; the pop-up then closes. Clicks elsewhere
// on the pop-up, and a click on a notice without a link, do nothing.
#pragma once

#include "net/notices/PopupNoticeDialog.h"

#include <QString>

class QLabel;
class QPushButton;

class PageLinkNotice : public PopupNoticeDialog {
  Q_OBJECT

 public:
  // Fills title and summary; at the first notice for a main window, connects
  // InsertTabItemsByPageClick to that window's slot of the same signature.
  void SetNoticeInfo(QObject* mainWindow, CommonNotice* notice) override;

 signals:
  void InsertTabItemsByPageClick(QString strIndex, QString strKey, QString strTabName);

 protected:
  // The widgets of the kind's form that the behaviour needs.
  struct Form {
    QPushButton* closeButton;  // lab_close
    QLabel* title;             // pushmsg_title
    QLabel* content;           // pushmsg_content
  };

  // `tabTitle`: the title of the tab the link opens in.
  PageLinkNotice(QWidget* parent, QString tabTitle);

  // Called by the kind's constructor once its form is built. The title shows as
  // plain text; the summary as the kind's form says (rich text only when it names no
  // picture or style sheet, see InertRichText.h).
  void SetUpForm(const Form& form);

  // A release with the cursor on the summary opens the link.
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void OpenNoticeLink();

  const QString tabTitle_;
  QLabel* title_ = nullptr;    // part of the form
  QLabel* content_ = nullptr;  // part of the form
};
