// N4Unpacker over a TableReader: a current row and a pool for the texts handed out.
#pragma once

#include <string_view>

#include "RefCounted.h"
#include "StringPool.h"
#include "TableCodec.h"
#include "n4sdk/n4packer.h"

namespace n4sdk {

class Unpacker final : public RefCounted<N4Unpacker> {
 public:
  // False when `body` is not a well-formed body.
  bool parse(std::string_view body) { return reader_.parse(body); }

  int QueryInterface(const char* iid, IKnown** out) override;
  const char* GetFieldString(const char* name) override;
  double GetFieldDouble(const char* name) override;
  int GetFieldInt(const char* name) override;
  int NextRow() override;
  int IsEndOfRows() override;
  int SelectResultSet(int index) override;
  int GetRowCount() override;

 private:
  bool current(const char* name, TableReader::Cell* out);

  TableReader reader_;
  StringPool pool_;
  size_t row_ = 0;
};

}  // namespace n4sdk
