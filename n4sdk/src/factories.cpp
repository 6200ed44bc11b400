// The library's exported factories.
#include <new>

#include "Connection.h"
#include "IniConfig.h"
#include "Message.h"
#include "Packer.h"
#include "Unpacker.h"

// nothrow new yields null on allocation failure instead of throwing across the C boundary. Each
// object starts with a count of 0, and the caller takes the first reference.
extern "C" N4SDK_API N4Config* NewConfig() { return new (std::nothrow) n4sdk::IniConfig(); }

extern "C" N4SDK_API N4Connection* NewConnection(N4Config* settings) {
  // A null settings object gives a null connection.
  return settings ? new (std::nothrow) n4sdk::Connection(settings) : nullptr;
}

extern "C" N4SDK_API N4Message* NewESBMessage(int reserved) { return new (std::nothrow) n4sdk::Message(); }

extern "C" N4SDK_API N4Packer* NewPacker(int reserved) { return new (std::nothrow) n4sdk::Packer(); }

extern "C" N4SDK_API N4Unpacker* NewUnPacker(const void* data, int length) {
  // Null data or a negative length gives null. A length of 0 also ends in null, because parse
  // cannot read the version byte.
  if (!data || length < 0) return nullptr;
  auto* unpacker = new (std::nothrow) n4sdk::Unpacker();
  if (unpacker && !unpacker->parse(std::string_view(static_cast<const char*>(data), static_cast<size_t>(length)))) {
    unpacker->Release();  // never held: this frees it
    return nullptr;
  }
  return unpacker;
}
