// One item of a Message. It lives as long as its message and counts the message's
// references; a value it replaces is handed to the message to keep.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MessageCodec.h"
#include "n4sdk/n4message.h"

namespace n4sdk {

class Message;

class MessageItem final : public N4MessageItem {
 public:
  // A tag outside 0..65535 makes an item that stays empty.
  MessageItem(Message& owner, int tag);

  int QueryInterface(const char* iid, IKnown** out) override;
  unsigned long AddRef() override;
  unsigned long Release() override;
  const char* GetString(int index) override;
  int GetInt(int index) override;
  const void* GetRawData(int* length, int index) override;
  int SetRawData(const void* data, int length) override;

  bool present() const { return type_ != 0; }
  void set(const WireItem& item);
  void setInt(int32_t value);
  void clear();
  WireItem toWire() const;

 private:
  void replace(uint8_t type, std::string bytes);

  Message& owner_;
  const int tag_;
  uint8_t type_ = 0;  // wire::ItemType, 0 while absent
  int32_t number_ = 0;
  // Held by pointer so that a replaced value can outlive its item's next value.
  std::unique_ptr<std::string> bytes_;
};

}  // namespace n4sdk
