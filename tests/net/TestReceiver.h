// Stands in for the main window as the link's receiver: the slots and the invokable
// the link reaches by signature, each counting its calls and checking that it runs
// on the GUI thread.
#pragma once

#include "net/CommonNotice.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>

class TestReceiver : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE void SetHeartbeatAnswered(bool answered) {
    Note();
    heartbeatAnswered = answered;
  }

  int sendReq = 0;
  bool heartbeatAnswered = false;
  int offGuiThread = 0;

 public slots:
  void SendReqToServer() {
    Note();
    ++sendReq;
  }
  void OnReceiveAutopushMsg(CommonNotice* notice) {
    Note();
    delete notice;
  }
  void UpdateSoftwareIconStatus(bool) { Note(); }
  void slots_DownloadQuillonUpdateFile() { Note(); }

 private:
  void Note() {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offGuiThread;
  }
};
