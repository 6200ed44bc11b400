// A connection to a push server as the program makes it: every one comes from
// CreateConnection, so the connection table knows it and the four handlers it
// carries can be set, from any thread, by whoever holds it (the race, the link).
#pragma once

#include "n4sdk/n4config.h"
#include "n4sdk/n4connection.h"
#include "n4sdk/n4message.h"

// Handlers installed on a connection (ready and closed share one shape).
typedef void (*ConnectionHandler)(N4Connection* connection, N4Config* settings, void* context);
typedef void (*ReceiveHandler)(N4Connection* connection, N4Message* message, void* context);
typedef void (*ErrorHandler)(N4Connection* connection, int code, const char* text, void* context);

// The four (handler, context) pairs of one connection.
struct ConnectionHandlers {
  ConnectionHandler ready = nullptr;
  void* readyContext = nullptr;
  ConnectionHandler closed = nullptr;
  void* closedContext = nullptr;
  ReceiveHandler received = nullptr;
  void* receivedContext = nullptr;
  ErrorHandler error = nullptr;
  void* errorContext = nullptr;
};

// A connection over `settings` with the program's callback object attached, holding
// one reference for the caller; null on failure.
N4Connection* CreateConnection(N4Config* settings);

// 0, or -1 when `connection` did not come from CreateConnection (or is gone). A
// null handler clears that slot. Safe from any thread.
int SetReadyHandler(N4Connection* connection, ConnectionHandler handler, void* context);
int SetCloseHandler(N4Connection* connection, ConnectionHandler handler, void* context);
int SetReceiveHandler(N4Connection* connection, ReceiveHandler handler, void* context);
int SetErrorHandler(N4Connection* connection, ErrorHandler handler, void* context);
