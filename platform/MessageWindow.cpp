/*
 * Keeps a mutex-guarded list of this process's windows, which findOnThisThread searches by title
 * and thread, and serves other processes through a QLocalServer. listen() resolves the socket
 * path, fails when a live process answers there, removes a stale socket and listens with user-only
 * access. Each connection collects bytes in its own buffer until decodeCopyDataFrame reports a
 * whole frame. deliver() then emits copyDataReceived, and only after it returns is the fixed
 * answer written and the socket disconnected.
 */
#include "platform/MessageWindow.h"

#include "platform/RuntimeFolder.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace quillon {

namespace {

// Every window of this process, in creation order.
QMutex windowsLock;
// Not owned: each window adds itself on construction and removes itself on destruction, both under
// windowsLock.
std::vector<MessageWindow*> windows;

// Whether a process answers on the socket at `path`: a socket nobody listens on
// refuses the connection at once.
bool someoneListens(const QString& path) {
  QLocalSocket probe;
  probe.connectToServer(path);
  const bool answered = probe.waitForConnected(1000);
  probe.abort();
  return answered;
}

}  // namespace

MessageWindow::MessageWindow(const QString& title, QObject* parent) : QObject(parent), title_(title) {
  // Registering the type lets copyDataReceived reach receivers on other threads through queued
  // connections.
  qRegisterMetaType<quillon::CopyData>();
  QMutexLocker guard(&windowsLock);
  windows.push_back(this);
}

MessageWindow::~MessageWindow() {
  {
    QMutexLocker guard(&windowsLock);
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
  }
  close();
}

void MessageWindow::close() {
  if (!server_) return;
  server_->close();
  server_.reset();
}

MessageWindow* MessageWindow::findOnThisThread(const QString& title) {
  QMutexLocker guard(&windowsLock);
  for (MessageWindow* window : windows) {
    if (window->title_ == title && window->thread() == QThread::currentThread()) return window;
  }
  return nullptr;
}

QString MessageWindow::socketPath(const QString& title, const QString& folder, QString* error) {
  // The title becomes one path component, so an empty title or one with '/' would name the folder
  // itself or a subfolder.
  if (title.isEmpty() || title.contains(QLatin1Char('/'))) {
    *error = QStringLiteral("a window title must be a plain name: \"%1\"").arg(title);
    return QString();
  }
  const QString dir = folder.isEmpty() ? runtimeFolder(error) : folder;
  return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + title;
}

bool MessageWindow::listen(const QString& folder) {
  if (server_) return true;
  const QString path = socketPath(title_, folder, &error_);
  if (path.isEmpty()) return false;
  // Probing before removeServer keeps the socket of a live process from being unlinked.
  if (someoneListens(path)) {
    error_ = QStringLiteral("another process already listens on %1").arg(path);
    return false;
  }
  QLocalServer::removeServer(path);

  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path)) {
    error_ = QStringLiteral("cannot listen on %1: %2").arg(path, server->errorString());
    return false;
  }
  server_ = std::move(server);
  connect(server_.get(), &QLocalServer::newConnection, this, &MessageWindow::acceptConnections);
  return true;
}

void MessageWindow::deliver(const CopyData& message) { emit copyDataReceived(message); }

void MessageWindow::acceptConnections() {
  // Takes every pending connection, so none waits for a later newConnection signal.
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A sender that stalls is dropped rather than kept open for ever.
    QTimer::singleShot(receiveTimeoutMs_, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      CopyData message;
      switch (decodeCopyDataFrame(*buffer, &message)) {
        case FrameStatus::Incomplete:
          return;
        case FrameStatus::Invalid:
          socket->abort();
          socket->deleteLater();
          return;
        case FrameStatus::Complete:
          break;
      }
      buffer->clear();
      // Handlers of copyDataReceived may lead to this socket being destroyed; the guard keeps the
      // answer from going to a deleted object.
      QPointer<QLocalSocket> alive(socket);
      deliver(message);
      if (!alive) return;
      socket->write(copyDataAnswer());
      socket->disconnectFromServer();
    });
  }
}

}  // namespace quillon
