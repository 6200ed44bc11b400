/*
 * Forwards each call on the caller's handle to its shared Link and holds one reference to the
 * settings object, which is read only when Connect runs.
 */
#include "Connection.h"

#include "Frames.h"
#include "Message.h"
#include "Query.h"

namespace n4sdk {

Connection::Connection(N4Config* settings) : settings_(settings), link_(std::make_shared<Link>(this)) {
  settings_->AddRef();
}

Connection::~Connection() {
  // The link hands back the attached callback, if there is one, so its single reference is
  // released here.
  if (CCallbackInterface* callback = link_->detach()) callback->Release();
  settings_->Release();
}

int Connection::QueryInterface(const char* iid, IKnown** out) {
  return answerQuery(this, N4_IID_CONNECTION, iid, out);
}

int Connection::AttachCallback(CCallbackInterface* callback) { return link_->attach(callback) ? 0 : -1; }

int Connection::Connect(int reserved) {
  LinkSettings settings;
  if (!readLinkSettings(settings_, &settings)) return -1;
  return link_->start(settings) ? 0 : -1;
}

int Connection::Close() {
  link_->stop();
  return 0;
}

int Connection::Send(N4Message* message, int reserved, int mode) {
  // Only messages made by this library can be encoded, and any other N4Message is refused with -1;
  // the reserved and mode arguments are not read.
  auto* ours = dynamic_cast<Message*>(message);
  if (!ours) return -1;
  std::string frame = frames::message(ours->encode());
  if (frame.empty()) return -1;
  return link_->queue(std::move(frame));
}

int Connection::GetOnlineCount() { return link_->onlineCount(); }

}  // namespace n4sdk
