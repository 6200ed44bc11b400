// The process-wide table of the program's connections, keyed by connection: the
// settings object a connection was made with (one reference held), the callback
// object attached to it and its four handler pairs. One lock guards the whole table;
// it is a leaf, held only for the table operation itself, never across a handler or
// a library call.
#pragma once

#include "net/ConnectionHandlers.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

class CCallbackInterface;

class ConnectionTable {
 public:
  static ConnectionTable& Instance();

  // Records the connection with no handlers, replacing an earlier connection's
  // entry at the same key.
  void Record(N4Connection* connection, N4Config* settings, const CCallbackInterface* callback);
  // Removes the entry when it still belongs to `callback`.
  void Forget(N4Connection* connection, const CCallbackInterface* callback);

  // The settings `connection` was made with; null when unknown. Valid while the
  // connection lives.
  N4Config* SettingsOf(N4Connection* connection);

  // Changes the pairs of `connection` under the lock; false when it is unknown.
  template <class Change>
  bool Update(N4Connection* connection, Change change) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(connection);
    if (it == entries_.end()) return false;
    change(it->second.handlers);
    return true;
  }

  // A notification: BeginCall copies the pairs and the settings; the contexts of the
  // copied pairs count as in use until EndCall.
  struct Call {
    ConnectionHandlers handlers;
    N4Config* settings = nullptr;
  };
  // From `callback`: none when the entry is not (or no longer) its own.
  Call BeginCall(N4Connection* connection, const CCallbackInterface* callback);
  // The pairs installed on `connection` now (none when it is unknown).
  Call BeginCall(N4Connection* connection);
  void EndCall(const Call& call);

  // BeginCall for a scope, EndCall when it ends.
  struct ScopedCall {
    explicit ScopedCall(N4Connection* connection) : call(Instance().BeginCall(connection)) {}
    ScopedCall(N4Connection* connection, const CCallbackInterface* callback)
        : call(Instance().BeginCall(connection, callback)) {}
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
    const CCallbackInterface* callback = nullptr;
    ConnectionHandlers handlers;
  };
  // Under the lock: the copy, its contexts marked in use.
  Call CopyFor(const Entry& entry);

  std::mutex mutex_;
  std::condition_variable callEnded_;
  std::map<N4Connection*, Entry> entries_;
  std::multiset<void*> contextsInUse_;
};
