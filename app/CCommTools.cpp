#include "app/CCommTools.h"

#include "platform/ProgramPath.h"

#include <QGuiApplication>
#include <QScreen>

QString CCommTools::GetAppPath(int kind) {
  static const char* const suffixes[] = {"conf/", "download", "css/", ""};
  if (kind < 0 || kind > 3) return QString();
  const QString program = quillon::programFilePath();
  return program.left(program.lastIndexOf(QLatin1Char('/')) + 1) + QLatin1String(suffixes[kind]);
}

static QRect availableGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

int CCommTools::GetScreenAvailHeight() { return availableGeometry().height(); }

int CCommTools::GetScreenAvailWidth() { return availableGeometry().width(); }
