/*
 * Implements N4Message. Items are created lazily, keyed by tag; SetBuffer decodes wire bytes into
 * them, Prepare resets the message and sets the function id, and encode writes out only the items
 * that hold a value.
 */
#include "Message.h"

#include <string_view>

#include "MessageCodec.h"
#include "Query.h"
#include "Wire.h"

namespace n4sdk {

// Tag -1 makes the spare item that item() returns for tags outside the wire range, so GetItem
// never returns null.
Message::Message() : outOfRange_(*this, -1) {}

int Message::QueryInterface(const char* iid, IKnown** out) {
  return answerQuery(this, N4_IID_MESSAGE, iid, out);
}

N4MessageItem* Message::GetItem(int tag) { return &item(tag); }

int Message::SetBuffer(const void* data, int length) {
  if (!data || length < 0) return -1;
  WireMessage decoded;
  // The bytes are decoded before clear runs, so bad input leaves the message as it was.
  if (!decodeMessage(std::string_view(static_cast<const char*>(data), static_cast<size_t>(length)), &decoded)) {
    return -1;
  }
  clear();
  kind_ = decoded.kind;
  for (const WireItem& wireItem : decoded.items) item(wireItem.tag).set(wireItem);
  return 0;
}

int Message::Prepare(int kind, int functionId) {
  clear();
  kind_ = kind;
  item(TAG_FUNCTION_ID).setInt(functionId);
  return 0;
}

std::string Message::encode() const {
  WireMessage message;
  message.kind = kind_;
  for (const auto& [tag, entry] : items_) {
    if (entry->present()) message.items.push_back(entry->toWire());
  }
  return encodeMessage(message);
}

MessageItem& Message::item(int tag) {
  if (tag < 0 || tag > static_cast<int>(wire::kMaxTag)) return outOfRange_;
  std::unique_ptr<MessageItem>& slot = items_[tag];
  if (!slot) slot = std::make_unique<MessageItem>(*this, tag);
  return *slot;
}

void Message::clear() {
  // Items are cleared, not erased, so pointers that callers got from GetItem stay valid.
  for (auto& [tag, entry] : items_) entry->clear();
  kind_ = 0;
}

}  // namespace n4sdk
