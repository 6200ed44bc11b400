#include "app/LXApplication.h"

#include "app/CCommTools.h"
#include "app/CommonWindow.h"
#include "platform/LogSetup.h"

#include <QFile>

LXApplication::LXApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void LXApplication::Init(bool firstInstance) {
  InitLog(firstInstance);
  LoadStyleSheet();
  // The crash-dump handler is installed here, right after the style sheet.
}

void LXApplication::InitLog(bool firstInstance) {
  quillon::setUpFileLog(CCommTools::GetAppPath(3) + QStringLiteral("log/info.log"),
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
