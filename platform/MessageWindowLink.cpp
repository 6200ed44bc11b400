/*
 * find() chooses a target: either a window on the calling thread, kept in local_ and handled by a
 * direct deliver(), or a socket connection to another process. send() then makes one delivery and
 * drops that target. Over the socket it writes the encoded frame and waits for the fixed answer,
 * both under one deadline, then aborts the connection.
 */
#include "platform/MessageWindowLink.h"

#include <QDeadlineTimer>

namespace quillon {

MessageWindowLink::MessageWindowLink(int timeoutMs, const QString& folder) : timeoutMs_(timeoutMs), folder_(folder) {}

bool MessageWindowLink::find(const QString& title) {
  // Any connection left from an earlier find() is dropped first.
  socket_.abort();
  local_ = MessageWindow::findOnThisThread(title);
  if (local_) return true;

  const QString path = MessageWindow::socketPath(title, folder_, &error_);
  if (path.isEmpty()) return false;
  socket_.connectToServer(path);
  if (!socket_.waitForConnected(timeoutMs_)) {
    error_ = socket_.errorString();
    socket_.abort();
    return false;
  }
  return true;
}

bool MessageWindowLink::send(const CopyData& message) {
  if (message.data.size() > kMaxCopyDataBytes) {
    error_ = QStringLiteral("a message of %1 bytes is above the cap").arg(message.data.size());
    return false;
  }
  if (local_) {
    MessageWindow* window = local_;
    local_.clear();
    window->deliver(message);
    return true;
  }
  if (socket_.state() != QLocalSocket::ConnectedState) {
    error_ = QStringLiteral("no window was found");
    return false;
  }

  // The whole exchange shares one deadline: with a 5000 ms time-out and a write that took 1200 ms,
  // the answer gets at most 3800 ms.
  const QDeadlineTimer deadline(timeoutMs_);
  auto fail = [this](const QString& why) {
    error_ = why;
    socket_.abort();
    return false;
  };
  socket_.write(encodeCopyDataFrame(message));
  while (socket_.bytesToWrite() > 0) {
    if (!socket_.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
      return fail(QStringLiteral("the window took no message: %1").arg(socket_.errorString()));
    }
  }
  const QByteArray expected = copyDataAnswer();
  QByteArray answer;
  while (answer.size() < expected.size()) {
    if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      return fail(QStringLiteral("the window did not answer: %1").arg(socket_.errorString()));
    }
    // Reads only what is still missing, so bytes past the answer stay unread.
    answer.append(socket_.read(expected.size() - answer.size()));
  }
  socket_.abort();
  if (answer != expected) {
    error_ = QStringLiteral("the window answered something else");
    return false;
  }
  return true;
}

}  // namespace quillon
