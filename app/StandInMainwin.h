// Stands in for the main window until it is built: takes the window messages under
// the main window's title and logs what start-up and the messages ask of it, with
// the main window's rules for them ("exit" hides only a window started with
// "start"; "bingtotop" shows it). It has no widget of its own.
#pragma once

#include "platform/CopyData.h"
#include "platform/MessageWindow.h"

class StandInMainwin {
 public:
  StandInMainwin();

  void ShowWindow4CommandLine(int type);
  void SetMainWindowVisible(bool show);

 private:
  void OnCopyData(const quillon::CopyData& message);

  quillon::MessageWindow window_;
  int startMode_ = 1;  // 2 once started with "start": only then does "exit" hide it
};
