/*
 * Copies a software table record while holding the table's recursive lock, and starts its program
 * only after the install-folder check; every refusal is logged rather than shown to the user.
 */
#include "net/InstalledClient.h"

#include "net/PushFields.h"
#include "platform/Launcher.h"
#include "platform/Log.h"
#include "software/CSoftwareMgr.h"

#include <mutex>

std::optional<InstalledClient> FindInstalledClient(const QString& softId) {
  CSoftwareMgr* const software = CSoftwareMgr::GetInstance();
  // The fields are copied while locked, so the result stays valid after the table changes.
  std::lock_guard<std::recursive_mutex> lock(software->GetTableLock());
  const SoftwareInfo* record = software->FindSoftware(softId);
  if (!record) return std::nullopt;
  return InstalledClient{record->strInstalledExe, record->strExeName, record->strInstallDir, record->nState};
}

void StartInstalledClient(quillon::Launcher* launcher, const InstalledClient& client, const QString& logTag) {
  if (client.program.isEmpty()) return;
  // This check comes before the launcher check, so a program outside its folder is logged even
  // when no launcher is given.
  if (!IsInInstallFolder(client.program, client.exeName, client.installDir)) {
    QLOG_INFO(logTag + QStringLiteral("程序文件不在安装目录下，不启动：%1").arg(client.program));
    return;
  }
  if (!launcher) return;
  QString whyNot;
  if (!launcher->StartProgram(client.program, {}, &whyNot)) {
    QLOG_INFO(logTag + QStringLiteral("%1 not started: %2").arg(client.program, whyNot));
  }
}
