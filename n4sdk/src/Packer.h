// N4Packer over a TableWriter.
#pragma once

#include <string>

#include "RefCounted.h"
#include "TableCodec.h"
#include "n4sdk/n4packer.h"

namespace n4sdk {

// Reference counting comes from RefCounted. The define and append calls return 0, or -1 when a
// pointer is null or the writer refuses.
class Packer final : public RefCounted<N4Packer> {
 public:
  int QueryInterface(const char* iid, IKnown** out) override;
  int Begin() override;
  int DefineField(const char* name, char type, int width, int scale) override;
  int AppendString(const char* value) override;
  int AppendInt(int value) override;
  int End() override;
  const void* GetBuffer() override;
  int GetLength() override;
  int AppendDouble(double value) override;

 private:
  TableWriter writer_;
  std::string body_;
  // Set by End and cleared by Begin; it gates GetBuffer and GetLength.
  bool ended_ = false;
};

}  // namespace n4sdk
