/*
 * Makes connections that carry the program's callback object and have an entry in the connection
 * table, and sets their handler pairs through the table's Update. A pair is therefore written
 * under the table's lock, and a notification that already copied the old pair keeps using that
 * copy until it ends.
 */
#include "net/ConnectionHandlers.h"

#include "net/ConnectionTable.h"
#include "net/MyCallback.h"

#include <new>

N4Connection* CreateConnection(N4Config* settings) {
  N4Connection* connection = NewConnection(settings);
  if (!connection) return nullptr;
  // This reference is the one handed to the caller; each failure path below releases it again
  // before returning null.
  connection->AddRef();
  MyCallback* callback = new (std::nothrow) MyCallback(connection);
  if (!callback) {
    connection->Release();
    return nullptr;
  }
  // On a failed attach the callback is released by hand: its Forget finds no entry yet and
  // returns, and the object is deleted.
  if (connection->AttachCallback(callback) != 0) {
    callback->Release();
    connection->Release();
    return nullptr;
  }
  ConnectionTable::Instance().Record(connection, settings, callback);
  return connection;
}

namespace {

// One (handler, context) pair of a known connection; a null handler clears it.
template <class Handler>
int SetPair(N4Connection* connection, Handler ConnectionHandlers::*handlerSlot, void* ConnectionHandlers::*contextSlot,
            Handler handler, void* context) {
  // The context is stored only together with a handler, so a cleared slot leaves no context for
  // WaitForContext to count as in use.
  const bool known = ConnectionTable::Instance().Update(connection, [&](ConnectionHandlers& h) {
    h.*handlerSlot = handler;
    h.*contextSlot = handler ? context : nullptr;
  });
  return known ? 0 : -1;
}

}  // namespace

int SetReadyHandler(N4Connection* connection, ConnectionHandler handler, void* context) {
  return SetPair(connection, &ConnectionHandlers::ready, &ConnectionHandlers::readyContext, handler, context);
}

int SetCloseHandler(N4Connection* connection, ConnectionHandler handler, void* context) {
  return SetPair(connection, &ConnectionHandlers::closed, &ConnectionHandlers::closedContext, handler, context);
}

int SetReceiveHandler(N4Connection* connection, ReceiveHandler handler, void* context) {
  return SetPair(connection, &ConnectionHandlers::received, &ConnectionHandlers::receivedContext, handler, context);
}

int SetErrorHandler(N4Connection* connection, ErrorHandler handler, void* context) {
  return SetPair(connection, &ConnectionHandlers::error, &ConnectionHandlers::errorContext, handler, context);
}
