// Program folders. Static only. (The screen's work area: platform/window/ScreenArea.h.)
#pragma once

#include <QObject>
#include <QString>

class CCommTools : public QObject {
  Q_OBJECT

 public:
  CCommTools() = delete;

  // The program folder with its trailing '/', followed by, for `kind`:
  // 0 "conf/", 1 "download", 2 "css/", 3 nothing; any other kind gives "".
  // Built afresh on every call: called from the GUI, grabkit and list threads.
  static QString GetAppPath(int kind);
};
