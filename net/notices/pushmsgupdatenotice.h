// The pop-up of a software upgrade the server announces (kind 32): the notice's
// title (strInfo2) and content (strInfo3) as plain text; "开始升级" opens the
// software manager at the software (strInfo1), "下次再说" only closes.
#pragma once

#include "net/notices/ClientSoftwareNotice.h"

#include <memory>

namespace Ui {
class pushmsgupdatenotice;
}

class pushmsgupdatenotice : public ClientSoftwareNotice {
  Q_OBJECT

 public:
  explicit pushmsgupdatenotice(QWidget* parent = nullptr);
  ~pushmsgupdatenotice() override;

  // Fills title and content; at the first notice for a main window, connects
  // OnDownloadSoftwareInfo to it.
  void SetNoticeInfo(QObject* mainWindow, CommonNotice* notice) override;

 public slots:
  // With a notice held: OnDownloadSoftwareInfo(strInfo1). Then closes in any case.
  void OnClickUpdate();

 private:
  std::unique_ptr<Ui::pushmsgupdatenotice> ui_;
};
