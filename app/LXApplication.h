// The application object, with the set-up that only start-up runs.
#pragma once

#include <QApplication>

class LXApplication : public QApplication {
  Q_OBJECT

 public:
  LXApplication(int& argc, char** argv);

  // InitLog, LoadStyleSheet, then the crash-dump handler (not in sanitizer builds). The running instance starts the log afresh;
  // any other instance appends to it, leaving the running one's lines alone.
  void Init(bool firstInstance);

  // "log/info.log" in the program folder, through the root logger at INFO.
  static void InitLog(bool firstInstance);

  // The platform's request to end (the session manager's "die") quits as the tray's
  // exit does, logged; everything else goes to QApplication.
  bool event(QEvent* event) override;

  // The sheet compiled into the resources for this system's fonts:
  // ":/skin/Resources/YaHei_app.css" on Vista or later, else "SongTi_app.css".
  // A missing, unreadable or empty sheet leaves the application without one,
  // silently.
  static void LoadStyleSheet();
};
