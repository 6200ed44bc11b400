/*
 * Implements one message item. Its value is stored as text in bytes_, and int items also set
 * number_. Each replaced string is handed to the owning Message, so pointers from GetString or
 * GetRawData outlive later changes. AddRef and Release act on the message's own count.
 */
#include "MessageItem.h"

#include "Convert.h"
#include "Message.h"
#include "Query.h"
#include "Wire.h"

namespace n4sdk {

MessageItem::MessageItem(Message& owner, int tag) : owner_(owner), tag_(tag) {}

int MessageItem::QueryInterface(const char* iid, IKnown** out) {
  return answerQuery(this, "N4MessageItem", iid, out);
}

unsigned long MessageItem::AddRef() { return owner_.AddRef(); }

unsigned long MessageItem::Release() { return owner_.Release(); }

const char* MessageItem::GetString(int index) {
  // An absent item, or any index other than 0, gives an empty string rather than null.
  return index == 0 && bytes_ ? bytes_->c_str() : "";
}

int MessageItem::GetInt(int index) {
  if (index != 0 || !bytes_) return 0;
  // Text and raw items are converted through convert::textToInt; int items return the stored
  // number.
  return type_ == wire::kItemInt ? number_ : convert::textToInt(*bytes_);
}

const void* MessageItem::GetRawData(int* length, int index) {
  bool has = index == 0 && bytes_;
  if (length) *length = has ? static_cast<int>(bytes_->size()) : 0;
  return has ? bytes_->data() : "";
}

int MessageItem::SetRawData(const void* data, int length) {
  // The spare out-of-range item fails this check, which keeps it empty.
  if (tag_ < 0 || tag_ > static_cast<int>(wire::kMaxTag) || length < 0 || (!data && length > 0)) return -1;
  replace(wire::kItemRaw, std::string(static_cast<const char*>(data), static_cast<size_t>(length)));
  return 0;
}

void MessageItem::set(const WireItem& item) {
  if (item.type == wire::kItemInt) {
    setInt(item.number);
  } else {
    replace(item.type, item.bytes);
  }
}

void MessageItem::setInt(int32_t value) {
  // The decimal text is stored as well, so GetString on an int item returns its digits.
  replace(wire::kItemInt, std::to_string(value));
  number_ = value;
}

void MessageItem::clear() {
  if (bytes_) owner_.retire(std::move(bytes_));
  type_ = 0;
  number_ = 0;
}

WireItem MessageItem::toWire() const {
  WireItem item;
  item.tag = static_cast<uint16_t>(tag_);
  item.type = type_;
  item.number = number_;
  if (type_ != wire::kItemInt && bytes_) item.bytes = *bytes_;
  return item;
}

void MessageItem::replace(uint8_t type, std::string bytes) {
  // clear hands the old string to the message before the new one is made.
  clear();
  type_ = type;
  bytes_ = std::make_unique<std::string>(std::move(bytes));
}

}  // namespace n4sdk
