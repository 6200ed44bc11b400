/*
 * Forwards N4Packer calls to a TableWriter. End moves the encoded table into body_, and GetBuffer
 * and GetLength report nothing until End has run after the last Begin.
 */
#include "Packer.h"

#include "Query.h"

namespace n4sdk {

int Packer::QueryInterface(const char* iid, IKnown** out) {
  return answerQuery(this, N4_IID_PACKER, iid, out);
}

int Packer::Begin() {
  writer_.begin();
  body_.clear();
  ended_ = false;
  return 0;
}

int Packer::DefineField(const char* name, char type, int width, int scale) {
  return name && writer_.defineField(name, type) ? 0 : -1;
}

int Packer::AppendString(const char* value) { return value && writer_.appendText(value) ? 0 : -1; }

int Packer::AppendInt(int value) { return writer_.appendInt(value) ? 0 : -1; }

int Packer::AppendDouble(double value) { return writer_.appendDouble(value) ? 0 : -1; }

int Packer::End() {
  body_ = writer_.end();
  ended_ = true;
  return 0;
}

// The pointer stays valid until the next Begin or End changes body_.
const void* Packer::GetBuffer() { return ended_ ? body_.data() : nullptr; }

int Packer::GetLength() { return ended_ ? static_cast<int>(body_.size()) : 0; }

}  // namespace n4sdk
