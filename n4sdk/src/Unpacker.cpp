/*
 * Answers N4Unpacker queries by field name against a current row of a parsed TableReader. Each
 * getter looks the name up, reads the cell, and converts whichever type is stored into the type
 * asked for. Texts handed out are interned in pool_, so their pointers stay valid while the
 * Unpacker lives. Only one result set, index 0, exists.
 */
#include "Unpacker.h"

#include <string>

#include "Convert.h"
#include "Query.h"

namespace n4sdk {

int Unpacker::QueryInterface(const char* iid, IKnown** out) {
  return answerQuery(this, N4_IID_UNPACKER, iid, out);
}

bool Unpacker::current(const char* name, TableReader::Cell* out) {
  // A null name, an unknown name or a row past the end all fail here, so each getter returns "",
  // 0.0 or 0.
  if (!name) return false;
  int field = reader_.fieldIndex(name);
  return field >= 0 && reader_.cell(row_, static_cast<size_t>(field), out);
}

const char* Unpacker::GetFieldString(const char* name) {
  TableReader::Cell cell;
  if (!current(name, &cell)) return "";
  // Numbers are turned into text and interned, so the returned pointer outlives the local Cell.
  // Asking again for the same text returns the same pointer.
  if (cell.type == 'I') return pool_.intern(std::to_string(cell.number));
  if (cell.type == 'D') return pool_.intern(convert::doubleToText(cell.real));
  return pool_.intern(cell.text);
}

double Unpacker::GetFieldDouble(const char* name) {
  TableReader::Cell cell;
  if (!current(name, &cell)) return 0.0;
  if (cell.type == 'I') return cell.number;
  if (cell.type == 'D') return cell.real;
  return convert::textToDouble(cell.text);
}

int Unpacker::GetFieldInt(const char* name) {
  TableReader::Cell cell;
  if (!current(name, &cell)) return 0;
  if (cell.type == 'I') return cell.number;
  if (cell.type == 'D') return convert::doubleToInt(cell.real);
  return convert::textToInt(cell.text);
}

int Unpacker::NextRow() {
  // row_ stops at rowCount, so after the last row IsEndOfRows keeps returning 1.
  if (row_ < reader_.rowCount()) ++row_;
  return 0;
}

int Unpacker::IsEndOfRows() { return row_ >= reader_.rowCount() ? 1 : 0; }

// Only result set 0 exists; any other index gives -1.
int Unpacker::SelectResultSet(int index) { return index == 0 ? 0 : -1; }

int Unpacker::GetRowCount() { return static_cast<int>(reader_.rowCount()); }

}  // namespace n4sdk
