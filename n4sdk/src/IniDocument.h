// The content of one INI file: sections and keys in the order they first appeared,
// names matched without regard to ASCII case. Not locked: its owner locks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace n4sdk {

class IniDocument {
 public:
  // Reads INI text: LF, CRLF or CR line ends, ';' and '#' comment lines, blanks
  // around names and values. A repeated key keeps its first place and takes its
  // last value; a repeated section continues the first. Lines that are not INI
  // (and keys under a header that is not one) are skipped.
  static IniDocument parse(std::string_view text);

  // The text Save writes: every section in order, "key=value" lines, LF ends.
  std::string serialise() const;

  // The stored value, or null when the section or key is missing.
  const std::string* find(std::string_view section, std::string_view key) const;

  // Sets a value, adding the section and key at the end when new. The caller has
  // checked that the names and the value are writable.
  void set(std::string_view section, std::string_view key, std::string_view value);

  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const std::vector<Section>& sections() const { return sections_; }

 private:

  Section* findSection(std::string_view name);
  const Section* findSection(std::string_view name) const;
  Section& addSection(std::string_view name);
  static void setIn(Section& section, std::string_view key, std::string_view value);

  std::vector<Section> sections_;
};

}  // namespace n4sdk
