#include "net/ConnectionTable.h"

#include "net/MyCallback.h"

ConnectionTable& ConnectionTable::Instance() {
  static ConnectionTable* const table = new ConnectionTable();  // outlives every thread
  return *table;
}

void ConnectionTable::Record(N4Connection* connection, N4Config* settings, MyCallback* callback) {
  settings->AddRef();
  N4Config* replaced = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[connection];
    replaced = entry.settings;
    entry.settings = settings;
    entry.callback = callback;
  }
  if (replaced) replaced->Release();
}

void ConnectionTable::Forget(N4Connection* connection, MyCallback* callback) {
  N4Config* settings = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(connection);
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

ConnectionHandlers* ConnectionTable::HandlersOf(N4Connection* connection) {
  auto it = entries_.find(connection);
  return it == entries_.end() ? nullptr : &it->second.callback->handlers_;
}

namespace {
template <class Visit>
void forEachContext(const ConnectionHandlers& h, Visit visit) {
  for (void* context : {h.readyContext, h.closedContext, h.receivedContext, h.errorContext}) {
    if (context) visit(context);
  }
}
}  // namespace

ConnectionTable::Call ConnectionTable::BeginCall(N4Connection* connection, MyCallback* callback) {
  Call call;
  std::lock_guard<std::mutex> lock(mutex_);
  call.handlers = callback->handlers_;
  forEachContext(call.handlers, [this](void* context) { contextsInUse_.insert(context); });
  auto it = entries_.find(connection);
  if (it != entries_.end() && it->second.callback == callback) call.settings = it->second.settings;
  return call;
}

ConnectionTable::Call ConnectionTable::BeginCall(N4Connection* connection) {
  Call call;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(connection);
  if (it == entries_.end()) return call;
  call.handlers = it->second.callback->handlers_;
  call.settings = it->second.settings;
  forEachContext(call.handlers, [this](void* context) { contextsInUse_.insert(context); });
  return call;
}

void ConnectionTable::EndCall(const Call& call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    forEachContext(call.handlers, [this](void* context) { contextsInUse_.erase(contextsInUse_.find(context)); });
  }
  callEnded_.notify_all();
}

void ConnectionTable::WaitForContext(void* context) {
  std::unique_lock<std::mutex> lock(mutex_);
  callEnded_.wait(lock, [&] { return contextsInUse_.count(context) == 0; });
}
