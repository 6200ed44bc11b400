// A message body for the test push server to send: named, typed fields and rows.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace n4sdk::testserver {

class PushTable {
 public:
  using Value = std::variant<std::string, int, double>;

  // type 'S', 'I' or 'D'; values convert to it.
  PushTable& field(std::string name, char type = 'S');
  // One value per field in field order; missing ones are ""/0, extra ones dropped.
  PushTable& row(std::vector<Value> values);

  bool empty() const { return fields_.empty(); }
  size_t rowCount() const { return rows_.size(); }
  // The body bytes, as N4Packer writes them.
  std::string encode() const;

 private:
  std::vector<std::pair<std::string, char>> fields_;
  std::vector<std::vector<Value>> rows_;
};

}  // namespace n4sdk::testserver
