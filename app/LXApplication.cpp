#include "app/LXApplication.h"

#include "app/CCommTools.h"
#include "app/CommonWindow.h"
#include "platform/CrashDump.h"
#include "platform/Log.h"
#include "platform/LogSetup.h"

#include <QEvent>
#include <QFile>

namespace {
const QString kLogFile = QStringLiteral("log/info.log");
}  // namespace

LXApplication::LXApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void LXApplication::Init(bool firstInstance) {
  InitLog(firstInstance);
  LoadStyleSheet();
  // The sanitizer builds keep their own fatal-signal handlers: none is installed,
  // which the line says with -1.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const int error = -1;
#else
  const QString folder = CCommTools::GetAppPath(3);
  const int error = quillon::installCrashDumpHandler(folder.toStdString(), (folder + kLogFile).toStdString());
#endif
  QLOG_INFO(QStringLiteral("[程序异常]set crash dump function:%1").arg(error));
}

bool LXApplication::event(QEvent* event) {
  // Qt's own handling would close every window first, and the main window's close
  // only hides it to the tray.
  if (event->type() == QEvent::Quit) {
    QLOG_INFO(QStringLiteral("[Quillon自身相关]会话结束，程序退出"));
    quit();
    return true;
  }
  return QApplication::event(event);
}

void LXApplication::InitLog(bool firstInstance) {
  quillon::setUpFileLog(CCommTools::GetAppPath(3) + kLogFile,
                        firstInstance ? quillon::LogStart::Afresh : quillon::LogStart::Append);
}

void LXApplication::LoadStyleSheet() {
  const QString path = QStringLiteral(":/skin/Resources/") +
                       (IsVistaOrLater() ? QStringLiteral("YaHei_app.css") : QStringLiteral("SongTi_app.css"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  const QString sheet = QString::fromUtf8(file.readAll());
  if (!sheet.isEmpty()) qApp->setStyleSheet(sheet);
}
