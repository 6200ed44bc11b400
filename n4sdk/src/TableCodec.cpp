/*
 * TableWriter collects field definitions and then values. The values cycle through the fields by
 * column, are converted to each field's type, and are appended as encoded cells; end puts the
 * header in front. The required order is begin, then defineField calls, then append calls, then
 * end: fields are refused once any value has been taken. TableReader::parse checks a whole body by
 * decoding every cell once and recording where each row starts, and it keeps nothing until
 * everything passes. cell later decodes on demand and remembers the value offsets of the last row
 * it looked at.
 */
#include "TableCodec.h"

#include "ByteReader.h"
#include "ByteWriter.h"
#include "Convert.h"
#include "Wire.h"

namespace n4sdk {
namespace {

// Reads one value of a field of this type; false past the end.
bool readCell(ByteReader& reader, char type, TableReader::Cell* out) {
  // The type is set before reading. Any type other than 'I' or 'D' is read as text.
  out->type = type;
  if (type == 'I') return reader.i32(&out->number);
  if (type == 'D') return reader.f64(&out->real);
  uint32_t length = 0;
  // A text value is a 32-bit length followed by that many bytes; this is false if either part runs
  // past the end.
  return reader.u32(&length) && reader.bytes(length, &out->text);
}

}  // namespace

// Everything is cleared so one writer can build several bodies in turn.
void TableWriter::begin() {
  fields_.clear();
  names_.clear();
  cells_.clear();
  column_ = 0;
  hasValues_ = false;
}

bool TableWriter::defineField(std::string_view name, char type) {
  if (hasValues_ || name.empty() || name.size() > UINT16_MAX || !isFieldType(type)) return false;
  // The field count is capped at kMaxFields and names must be unique, which keeps the u16 casts in
  // end exact.
  if (fields_.size() >= wire::kMaxFields || !names_.emplace(name).second) return false;
  fields_.push_back(TableField{std::string(name), type});
  return true;
}

bool TableWriter::nextField(char* type) {
  if (fields_.empty()) return false;
  *type = fields_[column_].type;
  // Values fill rows left to right. With 3 fields the 4th value goes to column 0 of the second
  // row. Taking any value locks the field list through hasValues_.
  column_ = (column_ + 1) % fields_.size();
  hasValues_ = true;
  return true;
}

bool TableWriter::appendText(std::string_view value) {
  char type;
  if (!nextField(&type)) return false;
  if (type == 'I') return putInt(convert::textToInt(value));
  if (type == 'D') return putReal(convert::textToDouble(value));
  return putText(value);
}

bool TableWriter::appendInt(int32_t value) {
  char type;
  if (!nextField(&type)) return false;
  if (type == 'I') return putInt(value);
  // An int bound for a real field is widened to double.
  if (type == 'D') return putReal(value);
  return putText(std::to_string(value));
}

bool TableWriter::appendDouble(double value) {
  char type;
  if (!nextField(&type)) return false;
  if (type == 'I') return putInt(convert::doubleToInt(value));
  if (type == 'D') return putReal(value);
  return putText(convert::doubleToText(value));
}

// This is the same layout readCell expects for 'S': a u32 length, then the bytes.
bool TableWriter::putText(std::string_view value) {
  ByteWriter writer(&cells_);
  writer.u32(static_cast<uint32_t>(value.size()));
  writer.bytes(value);
  return true;
}

bool TableWriter::putInt(int32_t value) {
  ByteWriter(&cells_).i32(value);
  return true;
}

bool TableWriter::putReal(double value) {
  ByteWriter(&cells_).f64(value);
  return true;
}

std::string TableWriter::end() {
  while (column_ != 0) appendText("");
  std::string out;
  ByteWriter writer(&out);
  // The header layout is version byte, u16 field count, then each field as u16 name length, name
  // bytes and u8 type. It is exactly what parse reads before the cells.
  writer.u8(wire::kTableVersion);
  writer.u16(static_cast<uint16_t>(fields_.size()));
  for (const TableField& field : fields_) {
    writer.u16(static_cast<uint16_t>(field.name.size()));
    writer.bytes(field.name);
    writer.u8(static_cast<uint8_t>(field.type));
  }
  writer.bytes(cells_);
  return out;
}

bool TableReader::parse(std::string_view body) {
  *this = TableReader();
  std::vector<TableField> fields;
  std::unordered_map<std::string, size_t> index;
  std::vector<size_t> rows;
  ByteReader reader(body);
  uint8_t version = 0;
  uint16_t count = 0;
  if (!reader.u8(&version) || version != wire::kTableVersion || !reader.u16(&count)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t nameLength = 0;
    std::string_view name;
    uint8_t type = 0;
    // A zero-length name is refused, matching defineField's rule.
    if (!reader.u16(&nameLength) || nameLength == 0 || !reader.bytes(nameLength, &name) || !reader.u8(&type)) {
      return false;
    }
    if (!TableWriter::isFieldType(static_cast<char>(type))) return false;
    // A repeated field name makes the whole body invalid.
    if (!index.emplace(std::string(name), fields.size()).second) return false;
    fields.push_back(TableField{std::string(name), static_cast<char>(type)});
  }
  // With no fields a row would take no bytes: nothing may follow.
  if (fields.empty() && !reader.atEnd()) return false;
  // Every row must be complete; a body that ends partway through a row fails. Because every cell
  // is read once here, later reads through cell stay in bounds.
  while (!reader.atEnd()) {
    rows.push_back(reader.position());
    for (const TableField& field : fields) {
      Cell cell;
      if (!readCell(reader, field.type, &cell)) return false;
    }
  }
  // The body is copied, and the row offsets refer to this copy, so the caller's buffer need not
  // outlive the reader.
  data_.assign(body);
  fields_ = std::move(fields);
  index_ = std::move(index);
  rowOffsets_ = std::move(rows);
  return true;
}

int TableReader::fieldIndex(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? -1 : static_cast<int>(it->second);
}

bool TableReader::cell(size_t row, size_t field, Cell* out) {
  if (row >= rowOffsets_.size() || field >= fields_.size()) return false;
  // On first access to a row, the row is walked once and each value's start is stored. Further
  // fields of the same row seek straight to their value. cachedRow_ starts at SIZE_MAX, so the
  // first call always walks.
  if (cachedRow_ != row) {
    cachedCells_.clear();
    ByteReader reader(data_);
    reader.skip(rowOffsets_[row]);
    for (const TableField& f : fields_) {
      cachedCells_.push_back(reader.position());
      Cell skipped;
      // The result is ignored because parse already proved every cell of every row readable.
      readCell(reader, f.type, &skipped);
    }
    cachedRow_ = row;
  }
  ByteReader reader(data_);
  reader.skip(cachedCells_[field]);
  return readCell(reader, fields_[field].type, out);
}

}  // namespace n4sdk
