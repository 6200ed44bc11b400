// The pop-up of a disaster-recovery switch to another of the firm's client programs
// (kind 64; its form is "pushmsgsoftwarenotice"): the notice's title (strInfo2) and
// content (strInfo3) as plain text, and for the software (strInfo1)
//   "切换"     start the installed program through the launcher, no arguments
//              (shown when the software table has it installed), then free the
//              notice;
//   "下载安装" bring the main window up and open the software manager at it (shown
//              in place of "切换" when the table has the software, not installed);
//   "软件介绍" show its page on the main window's trading-software tab, bring the
//              window up.
// Each closes the pop-up. The buttons act from the event loop, after the click, and
// only in the cycle they were clicked in; the download request reaches the main
// window queued as well.
#pragma once

#include "net/notices/ClientSoftwareNotice.h"

#include <memory>

namespace Ui {
class pushmsgsoftwarenotice;
}
namespace quillon {
class Launcher;
}

class pushmsgswitchnotice : public ClientSoftwareNotice {
  Q_OBJECT

 public:
  // `launcher` starts the installed program; null: "切换" starts nothing.
  explicit pushmsgswitchnotice(std::shared_ptr<quillon::Launcher> launcher, QWidget* parent = nullptr);
  ~pushmsgswitchnotice() override;

  // Fills title and content and picks "切换" or "下载安装" from the software
  // table (both left as they are for a software the table lacks); at the first
  // notice for a main window, connects OnSwitchSoftwareInfo (direct) and
  // OnDownloadSoftwareInfo (queued) to it.
  void SetNoticeInfo(QObject* mainWindow, CommonNotice* notice) override;

 signals:
  void OnSwitchSoftwareInfo(QString strObjId);

 public slots:
  // Each acts only while a notice is held, and then closes the pop-up.
  void OnClickSwitch();
  void OnClickDownload();
  void OnClickInfo();

 private:
  std::unique_ptr<Ui::pushmsgsoftwarenotice> ui_;
  const std::shared_ptr<quillon::Launcher> launcher_;
};
