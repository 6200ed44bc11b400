// The two process-wide maps of the connect race, keyed by connection: the settings
// object a connection was made with (one reference held) and its callback object.
// One lock guards both maps and every callback object's handler pairs; it is a leaf,
// held only for the map operation itself, never across a handler or a library call.
#pragma once

#include "net/qvx.h"

#include <condition_variable>
#include <map>
#include <set>
#include <mutex>

class MyCallback;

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

class ConnectionTable {
 public:
  static ConnectionTable& Instance();

  // Records both entries, replacing those of an earlier connection at the same key.
  void Record(N4Connection* connection, N4Config* settings, MyCallback* callback);
  // Removes both entries when they still belong to `callback`.
  void Forget(N4Connection* connection, MyCallback* callback);

  // The settings `connection` was made with; null when unknown. Valid while the
  // connection lives.
  N4Config* SettingsOf(N4Connection* connection);

  // Changes the pairs of `connection` under the lock; false when it is unknown.
  template <class Change>
  bool Update(N4Connection* connection, Change change) {
    std::lock_guard<std::mutex> lock(mutex_);
    ConnectionHandlers* handlers = HandlersOf(connection);
    if (!handlers) return false;
    change(*handlers);
    return true;
  }

  // A notification of `callback`: BeginCall copies its pairs and the settings; the
  // contexts of the copied pairs count as in use until EndCall.
  struct Call {
    ConnectionHandlers handlers;
    N4Config* settings = nullptr;
  };
  Call BeginCall(N4Connection* connection, MyCallback* callback);
  // The same for the pairs installed on `connection` now (none when it is unknown).
  Call BeginCall(N4Connection* connection);
  void EndCall(const Call& call);

  // BeginCall for a scope, EndCall when it ends.
  struct ScopedCall {
    explicit ScopedCall(N4Connection* connection) : call(Instance().BeginCall(connection)) {}
    ScopedCall(N4Connection* connection, MyCallback* callback) : call(Instance().BeginCall(connection, callback)) {}
    ~ScopedCall() { Instance().EndCall(call); }
    ScopedCall(const ScopedCall&) = delete;
    ScopedCall& operator=(const ScopedCall&) = delete;
    const Call call;
  };

  // Returns once no running notification holds a copy of a pair with `context`.
  // With every such pair cleared first, the context may then be freed.
  void WaitForContext(void* context);

 private:
  struct Entry {
    N4Config* settings = nullptr;
    MyCallback* callback = nullptr;
  };
  ConnectionHandlers* HandlersOf(N4Connection* connection);

  std::mutex mutex_;
  std::condition_variable callEnded_;
  std::map<N4Connection*, Entry> entries_;
  std::multiset<void*> contextsInUse_;
};
