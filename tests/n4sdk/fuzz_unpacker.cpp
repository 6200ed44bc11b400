// Body decoder: NewUnPacker takes any bytes; every value of what it accepts reads
// without fault, and the body encodes back to the very same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TableCodec.h"
#include "n4sdk/n4packer.h"

using namespace n4sdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  N4Unpacker* unpacker = NewUnPacker(bytes.data(), static_cast<int>(bytes.size()));
  TableReader table;
  const bool parsed = table.parse(bytes);
  // NewUnPacker and TableReader must accept exactly the same inputs; a null unpacker is the
  // library's refusal.
  if ((unpacker != nullptr) != parsed) abort();
  if (!unpacker) return 0;
  unpacker->AddRef();

  // The writer rebuilds the body from TableReader's fields and cells, so the final comparison
  // checks that the reader loses nothing.
  TableWriter writer;
  writer.begin();
  for (const TableField& field : table.fields()) {
    if (!writer.defineField(field.name, field.type)) abort();
  }
  if (static_cast<size_t>(unpacker->GetRowCount()) != table.rowCount()) abort();
  // The unpacker's cursor advances in step with row. Before each of the rowCount rows it must not
  // report the end.
  for (size_t row = 0; row < table.rowCount(); ++row, unpacker->NextRow()) {
    if (unpacker->IsEndOfRows()) abort();
    for (size_t field = 0; field < table.fields().size(); ++field) {
      const char* name = table.fields()[field].name.c_str();
      // Every field is read as text, integer and real whatever its type, to show that mismatched
      // reads do not fault. The values are ignored.
      unpacker->GetFieldString(name);
      unpacker->GetFieldInt(name);
      unpacker->GetFieldDouble(name);
      TableReader::Cell cell;
      if (!table.cell(row, field, &cell)) abort();
      // 'I' cells go back as integers and 'D' cells as reals. Any other type is written as text.
      if (cell.type == 'I') {
        writer.appendInt(cell.number);
      } else if (cell.type == 'D') {
        writer.appendDouble(cell.real);
      } else {
        writer.appendText(cell.text);
      }
    }
  }
  // After exactly rowCount steps the unpacker must be at its end.
  if (!unpacker->IsEndOfRows()) abort();
  unpacker->Release();
  if (writer.end() != bytes) abort();
  return 0;
}
