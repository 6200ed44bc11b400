// The receiving end of copy-data window messages: a window that other processes
// find by its title (the stand-in for a top-level window found with FindWindow and
// sent WM_COPYDATA).
//
// A window is known in this process from construction on; senders on its own thread
// reach it directly (MessageWindowLink). Other processes reach it once listen() has
// succeeded, through the local socket "<runtime folder>/<title>", which only this
// user can enter. Every message is handled (copyDataReceived emitted) before the
// sender is answered, so the sender returns after the window has handled it.
//
// Thread: a window lives and is used on one thread, which runs an event loop.
#pragma once

#include "platform/CopyData.h"

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace quillon {

class MessageWindow : public QObject {
  Q_OBJECT

 public:
  explicit MessageWindow(const QString& title, QObject* parent = nullptr);
  ~MessageWindow() override;  // stops listening and removes the socket

  QString title() const { return title_; }

  // Starts listening. A socket left behind by a process that died is removed
  // first; one that a live process answers on is left alone, and listen() fails.
  // An empty folder means runtimeFolder().
  bool listen(const QString& folder = QString());
  // Stops listening and removes the socket, as the destructor does; listen() may
  // follow. Nothing when not listening.
  void close();
  QString errorString() const { return error_; }

  // How long a connected sender may take to hand over its frame (default 10 s).
  void setReceiveTimeout(int milliseconds) { receiveTimeoutMs_ = milliseconds; }

  // Handles one message at once, as a direct SendMessage to this window does.
  void deliver(const CopyData& message);

  // The first window of this title living on the calling thread, or null.
  static MessageWindow* findOnThisThread(const QString& title);

  // Where a window of this title listens: "<folder>/<title>", an empty folder
  // meaning runtimeFolder(). Empty, with *error set, for a title that is not a
  // plain name or when there is no runtime folder.
  static QString socketPath(const QString& title, const QString& folder, QString* error);

 signals:
  void copyDataReceived(const quillon::CopyData& message);

 private:
  void acceptConnections();

  QString title_;
  QString error_;
  int receiveTimeoutMs_ = 10000;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace quillon
