/*
 * Keeps one entry per connection under one mutex and counts, in a multiset, the handler contexts
 * that running notifications have copied. BeginCall copies a connection's pairs and marks their
 * contexts, EndCall removes those marks and wakes waiters, and WaitForContext blocks until a
 * context has no marks left. Record and Forget take and give back the reference on the settings,
 * and every Release happens after the lock is dropped.
 */
#include "net/ConnectionTable.h"

ConnectionTable& ConnectionTable::Instance() {
  static ConnectionTable* const table = new ConnectionTable();  // outlives every thread
  return *table;
}

void ConnectionTable::Record(N4Connection* connection, N4Config* settings, const CCallbackInterface* callback) {
  // The new reference is taken before locking, and a replaced entry's settings are released only
  // once the lock is dropped, so the lock stays a leaf.
  settings->AddRef();
  N4Config* replaced = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[connection];
    replaced = entry.settings;
    entry = Entry{settings, callback, ConnectionHandlers()};
  }
  if (replaced) replaced->Release();
}

void ConnectionTable::Forget(N4Connection* connection, const CCallbackInterface* callback) {
  N4Config* settings = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(connection);
    // A late callback of an earlier connection at the same address does not match the stored
    // callback, so the newer entry stays.
    if (it == entries_.end() || it->second.callback != callback) return;
    settings = it->second.settings;
    entries_.erase(it);
  }
  if (settings) settings->Release();
}

N4Config* ConnectionTable::SettingsOf(N4Connection* connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(connection);
  return it == entries_.end() ? nullptr : it->second.settings;
}

namespace {
template <class Visit>
void forEachContext(const ConnectionHandlers& h, Visit visit) {
  for (void* context : {h.readyContext, h.closedContext, h.receivedContext, h.errorContext}) {
    if (context) visit(context);
  }
}
}  // namespace

ConnectionTable::Call ConnectionTable::CopyFor(const Entry& entry) {
  Call call{entry.handlers, entry.settings};
  // A multiset is used because two running notifications, or two pairs of one connection, may
  // share a context; each copy adds one mark per non-null context.
  forEachContext(call.handlers, [this](void* context) { contextsInUse_.insert(context); });
  return call;
}

ConnectionTable::Call ConnectionTable::BeginCall(N4Connection* connection, const CCallbackInterface* callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(connection);
  if (it == entries_.end() || it->second.callback != callback) return Call();
  return CopyFor(it->second);
}

ConnectionTable::Call ConnectionTable::BeginCall(N4Connection* connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(connection);
  if (it == entries_.end()) return Call();
  return CopyFor(it->second);
}

void ConnectionTable::EndCall(const Call& call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Erasing through find removes a single mark, so other running copies of the same context
    // still hold theirs.
    forEachContext(call.handlers, [this](void* context) { contextsInUse_.erase(contextsInUse_.find(context)); });
  }
  callEnded_.notify_all();
}

void ConnectionTable::WaitForContext(void* context) {
  std::unique_lock<std::mutex> lock(mutex_);
  callEnded_.wait(lock, [&] { return contextsInUse_.count(context) == 0; });
}
