// CGrabkitMgr: the install step after phase 2. A full pack's installer is started
// where it runs (grabkit's thread, usually); an update pack's updater is started on
// the GUI thread, where the program's own update goes to the update prompt.
#include "software/grabkitMgr.h"

#include "platform/Launcher.h"
#include "platform/Log.h"
#include "software/CSoftwareMgr.h"

#include <QFile>
#include <QFileInfo>

#include <climits>

namespace {

// No installer is run for this id's full pack.
const QLatin1String kNoInstallerId("1000");
const QLatin1String kUpdaterName("Updater.exe");
// The updater reads each space of a value as '*'.
const QChar kSpaceMark(QLatin1Char('*'));
// The pack's last file is the installer's companion: the installer's name with four
// characters more.
constexpr int kCompanionSuffixLength = 4;

// The count plus one; text that is not a number counts as 0.
QString RaisedCount(const QString& count) {
  bool isNumber = false;
  const qlonglong value = count.toLongLong(&isNumber);
  if (!isNumber) return QStringLiteral("1");
  return QString::number(value < LLONG_MAX ? value + 1 : value);
}

// Why `value` cannot be one of the updater's arguments; "" when it can. Empty would
// move every later value to another position, '*' would come back as a space.
QString UpdaterValueProblem(const QString& value) {
  if (value.isEmpty()) return QStringLiteral("为空");
  if (value.contains(kSpaceMark)) return QStringLiteral("含有*");
  for (const QChar c : value) {
    if (c.category() == QChar::Other_Control) return QStringLiteral("含有控制字符");
  }
  return QString();
}

}  // namespace

bool CGrabkitMgr::StartProgram(const QString& program, const QStringList& arguments) {
  QString whyNot = QStringLiteral("没有启动器");
  if (environment_.launcher && environment_.launcher->StartProgram(program, arguments, &whyNot)) return true;
  QLOG_INFO(QStringLiteral("[软件下载]程序启动失败:%1，原因:%2").arg(program, whyNot));
  return false;
}

QStringList CGrabkitMgr::CheckedFilesOf(const DownloadProcess& record) {
  QStringList names;
  for (const std::unique_ptr<FileEntry>& entry : record.vectUpdateInfos) {
    if (!entry->bSkip && entry->strPath.isEmpty()) names << entry->strName;
  }
  return names;
}

QStringList CGrabkitMgr::CheckedPackFiles(const QString& strObjId) const {
  std::lock_guard<std::mutex> lock(processLock);
  const auto it = mapProcesses.find(strObjId);
  return it == mapProcesses.end() ? QStringList() : CheckedFilesOf(*it->second);
}

void CGrabkitMgr::RunInstaller(const QString& strObjId, const QString& fileName, const QStringList& checkedFiles) {
  RunInstaller(strObjId, fileName, checkedFiles, PackOf(strObjId));
}

void CGrabkitMgr::RunInstaller(const QString& strObjId, const QString& fileName, const QStringList& checkedFiles,
                               const PackChoice& fixed) {
  CSoftwareMgr* const software = Software();
  int state = 0;
  QString newPackDownPath, updatePackDownPath, installedExe, exeName, regeditPath;
  {
    std::lock_guard<std::recursive_mutex> lock(software->GetTableLock());
    SoftwareInfo* const record = software->FindSoftware(strObjId);
    if (!record) return;
    record->strDownNumber = RaisedCount(record->strDownNumber);
    state = record->nState;
    newPackDownPath = record->strNewPackDownPath;
    updatePackDownPath = record->strUpdatePackDownPath;
    installedExe = record->strInstalledExe;
    exeName = record->strExeName;
    regeditPath = record->strRegeditPath;
  }
  // The pack this download fetched, fixed at its start: the install state may have
  // changed since, and a full pack must not go to the updater.
  if (fixed.usable) {
    state = fixed.state;
    (state == SOFT_STATE_NEED_UPDATE ? updatePackDownPath : newPackDownPath) = fixed.downPath;
  }
  if (state == SOFT_STATE_NOT_INSTALLED || state == SOFT_STATE_LATEST) {
    if (strObjId != kNoInstallerId) RunFullPackInstaller(newPackDownPath, fileName, checkedFiles);
    return;
  }
  if (state != SOFT_STATE_NEED_UPDATE) return;
  const QString strSrcPath = GetLocalFullPath(updatePackDownPath);
  const QString strDesPath = installedExe.left(installedExe.lastIndexOf(QLatin1Char('/')));
  QLOG_INFO(QStringLiteral("[软件下载]调用updater.exe程序 begin"));
  emit signals_UpdateSoftware(strObjId, strSrcPath, strDesPath, exeName, regeditPath);
  QLOG_INFO(QStringLiteral("[软件下载]调用updater.exe程序 end"));
}

// Only a file that this download fetched and checked is started: the last name
// alone could name anything in the pack's folder, or a file left from another pack.
void CGrabkitMgr::RunFullPackInstaller(const QString& packDownPath, const QString& fileName,
                                       const QStringList& checkedFiles) {
  const QString name = fileName.left(fileName.size() - kCompanionSuffixLength);
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
      !checkedFiles.contains(name)) {
    QLOG_INFO(QStringLiteral("[软件下载]安装包\"%1\"不是本次下载并校验过的文件，不执行").arg(name));
    return;
  }
  const QString folder = GetLocalFullPath(packDownPath);
  const QString installer = folder + name;
  const QFileInfo info(installer);
  if (folder.isEmpty() || !info.isFile()) {
    QLOG_INFO(QStringLiteral("[软件下载]安装包不在下载目录中，不执行:%1").arg(installer));
    return;
  }
  // Unpacked files carry no execute permission.
  if (!QFile::setPermissions(installer, info.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser)) {
    QLOG_INFO(QStringLiteral("[软件下载]安装包无法设为可执行，不执行:%1").arg(installer));
    return;
  }
  QLOG_INFO(QStringLiteral("[软件下载]执行安装包程序 begin"));
  StartProgram(installer, QStringList());
  QLOG_INFO(QStringLiteral("[软件下载]执行安装包程序 end"));
}

void CGrabkitMgr::slots_UpdateSoftware(QString strObjId, QString strSrcPath, QString strDesPath, QString strExePath,
                                       QString strRegName) {
  QLOG_INFO(QStringLiteral("[软件下载]CGrabkitMgr::slots_UpdateSoftware 文件更新开始,软件id：%1").arg(strObjId));
  const QString updater = programFolder_ + kUpdaterName;
  const QString end = QStringLiteral("[软件下载]CGrabkitMgr::slots_UpdateSoftware 文件更新结束");
  if (!QFileInfo::exists(updater)) {
    QLOG_INFO(end);
    return;
  }
  const struct {
    const char* what;
    QString& value;
  } values[] = {{"strSrcPath", strSrcPath}, {"strDesPath", strDesPath}, {"strExePath", strExePath}, {"strRegName", strRegName}};
  for (const auto& v : values) {
    const QString problem = UpdaterValueProblem(v.value);
    if (!problem.isEmpty()) {
      QLOG_INFO(QStringLiteral("[软件下载]updater.exe的参数%1%2，不启动:%3").arg(QLatin1String(v.what), problem, v.value));
      QLOG_INFO(end);
      return;
    }
    v.value.replace(QLatin1Char(' '), kSpaceMark);
  }
  QStringList arguments{strSrcPath, strDesPath, strExePath, QStringLiteral("/r"), strRegName, QStringLiteral("/c"),
                        QStringLiteral("/b")};
  const QString ownId = Software()->GetSoftwareInfoValue(QStringLiteral("SOFTWAREID_QUIL"));
  if (!ownId.isEmpty() && strObjId == ownId) {
    arguments << QStringLiteral("/a");
    if (environment_.promptOwnUpdate) {
      environment_.promptOwnUpdate(updater, arguments, pMainWindow.data());
    } else {
      QLOG_INFO(QStringLiteral("[软件下载]没有升级提醒框，Quillon自身升级不进行"));
    }
    return;
  }
  StartProgram(updater, arguments);
  QLOG_INFO(end);
}
