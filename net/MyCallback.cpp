/*
 * Each notification first takes a scoped copy of the connection's pairs, valid only while the
 * entry still belongs to this callback object. It then calls the matching handler with that copy
 * and marks the call ended on return.
 */
#include "net/MyCallback.h"

#include "n4sdk/n4message.h"
#include "n4sdk/n4ref.h"
#include "net/ConnectionTable.h"
#include "net/SpeedErrors.h"

unsigned long MyCallback::Release() {
  // Forget passes this object as the owner, so an entry that a newer connection at the same
  // address has recorded since then stays.
  ConnectionTable::Instance().Forget(connection_, this);
  delete this;
  return 0;
}

void MyCallback::OnReady(N4Connection* connection) {
  const ConnectionTable::ScopedCall scope(connection, this);
  const ConnectionHandlers& h = scope.call.handlers;
  if (h.ready) h.ready(connection, scope.call.settings, h.readyContext);
}

void MyCallback::OnClose(N4Connection* connection) {
  const ConnectionTable::ScopedCall scope(connection, this);
  const ConnectionHandlers& h = scope.call.handlers;
  if (h.closed) h.closed(connection, scope.call.settings, h.closedContext);
}

void MyCallback::OnReceived(N4Connection* connection, int, const void* data, int length) {
  const ConnectionTable::ScopedCall scope(connection, this);
  const ConnectionHandlers& h = scope.call.handlers;
  if (!h.received) return;
  // Each received body becomes a fresh message. When the message cannot be made or filled, the
  // error handler is told instead and the received handler is not called.
  N4Ref<N4Message> message = HoldN4(NewESBMessage(1));
  if (!message) {
    if (h.error) h.error(connection, SPEED_NO_MESSAGE, SpeedErrorText(SPEED_NO_MESSAGE), h.errorContext);
    return;
  }
  if (message->SetBuffer(data, length) != 0) {
    message.reset();
    if (h.error) h.error(connection, SPEED_BAD_MESSAGE, SpeedErrorText(SPEED_BAD_MESSAGE), h.errorContext);
    return;
  }
  // The message is released when this method returns, after the handler has run.
  h.received(connection, message.get(), h.receivedContext);
}
