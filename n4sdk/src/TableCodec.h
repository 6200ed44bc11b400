// The tabular body of a message: a version byte, the field count, each field's
// name and type, then rows of values to the end of the buffer (see PROTOCOL.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace n4sdk {

struct TableField {
  std::string name;
  char type = 'S';  // 'S' text, 'I' int, 'D' real
};

// Builds a body value by value; each value converts to its field's type.
class TableWriter {
 public:
  static bool isFieldType(char type) { return type == 'S' || type == 'I' || type == 'D'; }

  void begin();
  bool defineField(std::string_view name, char type);
  bool appendText(std::string_view value);
  bool appendInt(int32_t value);
  bool appendDouble(double value);
  // The body; a last row left short is completed with ""/0 values.
  std::string end();

 private:
  bool nextField(char* type);
  bool putText(std::string_view value);
  bool putInt(int32_t value);
  bool putReal(double value);

  std::vector<TableField> fields_;
  std::unordered_set<std::string> names_;
  std::string cells_;
  size_t column_ = 0;
  bool hasValues_ = false;
};

// A checked copy of a body. Every length and count is checked against the buffer
// when it is parsed; nothing is allocated from a declared count.
class TableReader {
 public:
  struct Cell {
    char type = 'S';
    std::string_view text;  // 'S'
    int32_t number = 0;     // 'I'
    double real = 0.0;      // 'D'
  };

  // False, with the reader left empty, unless `body` is one whole well-formed body.
  bool parse(std::string_view body);

  size_t rowCount() const { return rowOffsets_.size(); }
  const std::vector<TableField>& fields() const { return fields_; }
  // -1 when no field has this name.
  int fieldIndex(std::string_view name) const;
  // The value of a field in a row; false past the last row or field.
  bool cell(size_t row, size_t field, Cell* out);

 private:
  std::string data_;
  std::vector<TableField> fields_;
  std::unordered_map<std::string, size_t> index_;
  std::vector<size_t> rowOffsets_;
  // Where each value of the last row looked at starts.
  size_t cachedRow_ = SIZE_MAX;
  std::vector<size_t> cachedCells_;
};

}  // namespace n4sdk
