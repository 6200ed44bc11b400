/*
 * Builds the switch pop-up and carries out its three buttons, each looking up the notice's
 * software id (strInfo1) in the installed-client table through FindInstalledClient.
 */
#include "net/notices/pushmsgsoftwarenotice.h"
#include "ui_pushmsgsoftwarenotice.h"

#include "net/InstalledClient.h"
#include "platform/Launcher.h"
#include "platform/Log.h"

#include <optional>
#include <utility>

pushmsgswitchnotice::pushmsgswitchnotice(std::shared_ptr<quillon::Launcher> launcher, QWidget* parent)
    : ClientSoftwareNotice(parent),
      ui_(std::make_unique<Ui::pushmsgsoftwarenotice>()),
      launcher_(std::move(launcher)) {
  ui_->setupUi(this);
  FinishPopupWindow(ui_->lab_close);
  ShowAsPlainText({ui_->pushmsg_title, ui_->pushmsg_content});
  QueueClicks(ui_->btn_switch, [this] { OnClickSwitch(); });
  QueueClicks(ui_->btn_download, [this] { OnClickDownload(); });
  QueueClicks(ui_->btn_info, [this] { OnClickInfo(); });
}

pushmsgswitchnotice::~pushmsgswitchnotice() = default;

void pushmsgswitchnotice::SetNoticeInfo(QObject* mainWindow, CommonNotice* notice) {
  if (TakeNotice(mainWindow, notice)) {
    ConnectToMainWindow(SIGNAL(OnSwitchSoftwareInfo(QString)), SLOT(OnSwitchSoftwareInfo(QString)));
    ConnectDownloadToMainWindow(Qt::QueuedConnection);
  }
  // Labels are cleared rather than left from the last notice when none is held.
  ui_->pushmsg_title->setText(Notice() ? Notice()->strInfo2 : QString());
  ui_->pushmsg_content->setText(Notice() ? Notice()->strInfo3 : QString());
  if (!Notice()) return;
  // Example: a table entry whose program is empty shows only the download button; a non-empty
  // program shows only the switch button.
  if (const std::optional<InstalledClient> client = FindInstalledClient(Notice()->strInfo1)) {
    ui_->btn_switch->setVisible(!client->program.isEmpty());
    ui_->btn_download->setVisible(client->program.isEmpty());
  }
}

void pushmsgswitchnotice::OnClickSwitch() {
  if (Notice()) {
    if (const std::optional<InstalledClient> client = FindInstalledClient(Notice()->strInfo1)) {
      QLOG_INFO(QStringLiteral("[主推相关]打开灾备切换相关软件：软件名%1").arg(client->program));
      // A software the table has but that is not installed: there is nothing to start.
      StartInstalledClient(launcher_.get(), *client, QStringLiteral("[主推相关]"));
    }
    // The notice is dropped even when the table lacks the software.
    DropNotice();
  }
  closeWindow();
}

void pushmsgswitchnotice::OnClickDownload() {
  if (Notice()) {
    OpenMainWindow();
    AskForDownload();
  }
  closeWindow();
}

void pushmsgswitchnotice::OnClickInfo() {
  if (Notice()) {
    // Copied first: what the main window does may give this dialog its next notice.
    const QString softId = Notice()->strInfo1;
    // The connection to the main window is direct, so the window has handled the signal before
    // OpenMainWindow runs.
    emit OnSwitchSoftwareInfo(softId);
    OpenMainWindow();
  }
  closeWindow();
}
