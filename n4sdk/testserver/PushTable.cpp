/*
 * Records named, typed fields and rows of variant values. encode replays them through a
 * TableWriter: begin, every field, then exactly fields_.size() values per row. Short rows are
 * padded with "", and values past the field count are never visited.
 */
#include "PushTable.h"

#include "TableCodec.h"

namespace n4sdk::testserver {

PushTable& PushTable::field(std::string name, char type) {
  fields_.emplace_back(std::move(name), type);
  return *this;
}

PushTable& PushTable::row(std::vector<Value> values) {
  rows_.push_back(std::move(values));
  return *this;
}

std::string PushTable::encode() const {
  TableWriter writer;
  writer.begin();
  for (const auto& [name, type] : fields_) writer.defineField(name, type);
  for (const auto& row : rows_) {
    for (size_t i = 0; i < fields_.size(); ++i) {
      // A missing value is appended as "", which the writer converts to the field's type.
      if (i >= row.size()) {
        writer.appendText("");
        continue;
      }
      const Value& value = row[i];
      // Each alternative goes through its own append, which converts to the field's type; an int 5
      // in an 'S' field becomes "5".
      if (const auto* text = std::get_if<std::string>(&value)) {
        writer.appendText(*text);
      } else if (const auto* number = std::get_if<int>(&value)) {
        writer.appendInt(*number);
      } else {
        writer.appendDouble(std::get<double>(value));
      }
    }
  }
  return writer.end();
}

}  // namespace n4sdk::testserver
