// N4Message: a kind and the items by tag. Items are made on first use and kept,
// with every value they ever held, until the message is freed, so borrowed
// pointers stay valid.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MessageItem.h"
#include "RefCounted.h"
#include "n4sdk/n4message.h"

namespace n4sdk {

class Message final : public RefCounted<N4Message> {
 public:
  Message();

  int QueryInterface(const char* iid, IKnown** out) override;
  N4MessageItem* GetItem(int tag) override;
  int SetBuffer(const void* data, int length) override;
  int Prepare(int kind, int functionId) override;

  std::string encode() const;
  void retire(std::unique_ptr<std::string> value) { retired_.push_back(std::move(value)); }

 private:
  MessageItem& item(int tag);
  void clear();

  int32_t kind_ = 0;
  std::map<int, std::unique_ptr<MessageItem>> items_;
  MessageItem outOfRange_;
  std::vector<std::unique_ptr<std::string>> retired_;
};

}  // namespace n4sdk
