// One notice on its way to a pop-up: pushed by the server (kinds 2, 16, 32, 64) or
// raised by the main window (256, 257). Made with new and passed by pointer; whoever
// holds the pointer owns it (the push notice manager, then the dialog of its kind).
#pragma once

#include <QString>

enum NoticeType : int {
  NOTICE_TYPE_ZIXUN = 2,         // news on one of the user's stocks
  NOTICE_TYPE_COMPANY = 16,      // company announcement
  NOTICE_TYPE_UPDATE = 32,       // software upgrade
  NOTICE_TYPE_SWITCH = 64,       // disaster-recovery switch
  NOTICE_TYPE_NEEDSETUP = 256,   // required software not installed
  NOTICE_TYPE_NEEDUPDATE = 257,  // installed software out of date
};

class CommonNotice {
 public:
  CommonNotice() = default;
  void SetType(int kind) { nType = kind; }

  int nType = 0;
  // By kind: 2 and 16 title, summary, page link; 32 and 64 software id, title,
  // summary; 256 and 257 software id, software name, "".
  QString strInfo1;
  QString strInfo2;
  QString strInfo3;
  int nCloseSecond = 0;  // seconds the pop-up holds after sliding in
};
