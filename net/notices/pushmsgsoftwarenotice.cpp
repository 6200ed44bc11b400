#include "net/notices/pushmsgsoftwarenotice.h"
#include "ui_pushmsgsoftwarenotice.h"

#include "net/PushFields.h"
#include "platform/Launcher.h"
#include "platform/Log.h"
#include "software/CSoftwareMgr.h"

#include <mutex>
#include <optional>
#include <utility>

namespace {

// What "切换" needs of one record, copied under the table's lock.
struct ClientProgram {
  QString program;  // the installed program file, "" when not installed
  QString exeName;
  QString installDir;
};

// Nothing when the table has no such software.
std::optional<ClientProgram> InstalledProgram(const QString& softId) {
  CSoftwareMgr* const software = CSoftwareMgr::GetInstance();
  std::lock_guard<std::recursive_mutex> lock(software->GetTableLock());
  const SoftwareInfo* record = software->FindSoftware(softId);
  if (!record) return std::nullopt;
  return ClientProgram{record->strInstalledExe, record->strExeName, record->strInstallDir};
}

}  // namespace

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
  ui_->pushmsg_title->setText(Notice() ? Notice()->strInfo2 : QString());
  ui_->pushmsg_content->setText(Notice() ? Notice()->strInfo3 : QString());
  if (!Notice()) return;
  if (const std::optional<ClientProgram> client = InstalledProgram(Notice()->strInfo1)) {
    ui_->btn_switch->setVisible(!client->program.isEmpty());
    ui_->btn_download->setVisible(client->program.isEmpty());
  }
}

void pushmsgswitchnotice::OnClickSwitch() {
  if (Notice()) {
    if (const std::optional<ClientProgram> client = InstalledProgram(Notice()->strInfo1)) {
      QLOG_INFO(QStringLiteral("[主推相关]打开灾备切换相关软件：软件名%1").arg(client->program));
      StartProgram(client->program, client->exeName, client->installDir);
    }
    DropNotice();
  }
  closeWindow();
}

void pushmsgswitchnotice::StartProgram(const QString& program, const QString& exeName, const QString& installDir) {
  // A software the table has but that is not installed: there is nothing to start.
  if (program.isEmpty()) return;
  if (!IsInInstallFolder(program, exeName, installDir)) {
    QLOG_INFO(QStringLiteral("[主推相关]程序文件不在安装目录下，不启动：%1").arg(program));
    return;
  }
  if (!launcher_) return;
  QString whyNot;
  // The user is not told; the log says why.
  if (!launcher_->StartProgram(program, {}, &whyNot)) {
    QLOG_INFO(QStringLiteral("[主推相关]%1 not started: %2").arg(program, whyNot));
  }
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
    emit OnSwitchSoftwareInfo(softId);
    OpenMainWindow();
  }
  closeWindow();
}
