// Message decoder: SetBuffer takes any bytes; what it accepts encodes back to the
// very same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MessageCodec.h"
#include "n4sdk/n4message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  N4Message* message = NewESBMessage(1);
  // AddRef here is balanced by the single Release below.
  message->AddRef();
  const bool accepted = message->SetBuffer(bytes.data(), static_cast<int>(bytes.size())) == 0;
  int length = 0;
  // Every item getter runs whether or not SetBuffer accepted the bytes, so the accessors are
  // exercised on rejected and partly filled messages too. The results are discarded.
  for (int tag : {TAG_FUNCTION_ID, TAG_MESSAGE_BODY, TAG_ERROR_NO, TAG_ERROR_INFO}) {
    N4MessageItem* item = message->GetItem(tag);
    item->GetString(0);
    item->GetInt(0);
    item->GetRawData(&length, 0);
  }
  message->Release();

  n4sdk::WireMessage decoded;
  // The library and the separate codec must accept the same inputs, and whatever is accepted must
  // re-encode to the exact input bytes.
  if (n4sdk::decodeMessage(bytes, &decoded) != accepted) abort();
  if (accepted && n4sdk::encodeMessage(decoded) != bytes) abort();
  return 0;
}
