// The two pop-ups the program raises itself about one of the firm's clients: kind
// 256, required but not installed, and kind 257, installed but out of date. Each
// has its own form; both show the notice's software name (strInfo2) inside their
// text and offer "download" (the software manager at that software id, strInfo1)
// and "got it" (close). Clicks on the pop-up itself do nothing.
#pragma once

#include "net/notices/ClientSoftwareNotice.h"

#include <QString>

class QLabel;
class QPushButton;

class SoftwareReminderNotice : public ClientSoftwareNotice {
  Q_OBJECT

 public:
  // Fills the text; at the first notice for a main window, connects
  // OnDownloadSoftwareInfo to that window's slot of the same signature.
  void SetNoticeInfo(QObject* mainWindow, CommonNotice* notice) override;

 public slots:
  // With a notice held: OnDownloadSoftwareInfo(strInfo1). Then closes in any case.
  void OnClickDownload();

 protected:
  // The widgets of the kind's form that the behaviour needs.
  struct Form {
    QPushButton* closeButton;  // lab_close
    QPushButton* download;     // btn_download
    QPushButton* gotIt;        // btn_close
    QLabel* content;           // pushmsg_content
  };

  // `text`: the content, "%1" standing for the software name.
  SoftwareReminderNotice(QWidget* parent, QString text);

  // Called by the kind's constructor once its form is built.
  void SetUpForm(const Form& form);

  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  const QString text_;
  QLabel* content_ = nullptr;  // part of the form
};
