// The sending end of copy-data window messages: finds a window by its title and
// sends it one message, synchronously (the stand-in for FindWindow followed by
// SendMessage WM_COPYDATA).
//
// A window of that title living on the calling thread is found first and handled
// directly, never through its socket (which this thread could not serve while it
// waits). Any other window is reached through "<runtime folder>/<title>".
// No event loop runs while a link waits; every wait ends within the time-out.
#pragma once

#include "platform/CopyData.h"
#include "platform/MessageWindow.h"

#include <QLocalSocket>
#include <QPointer>
#include <QString>

namespace quillon {

class MessageWindowLink {
 public:
  static constexpr int kDefaultTimeoutMs = 5000;

  // An empty folder means runtimeFolder().
  explicit MessageWindowLink(int timeoutMs = kDefaultTimeoutMs, const QString& folder = QString());

  // True when a window with this title is there to take messages.
  bool find(const QString& title);

  // Sends to the window found last; true once it has handled the message. False
  // when nothing was found, the message is above the cap, or the window does not
  // answer within the time-out. One message per find().
  bool send(const CopyData& message);

  QString errorString() const { return error_; }

 private:
  int timeoutMs_;
  QString folder_;
  QString error_;
  QPointer<MessageWindow> local_;
  QLocalSocket socket_;
};

}  // namespace quillon
