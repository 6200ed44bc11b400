/*
 * Keeps INI content as sections of key/value entries in first-seen order. parse turns file text
 * into a document, dropping a UTF-8 byte order mark, comments, lines holding a NUL and lines that
 * are not INI; set and setIn update an entry in place or append it; serialise writes the content
 * back with a blank line between sections. Names match through ini::namesEqual.
 */
#include "IniDocument.h"

#include "IniText.h"

namespace n4sdk {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The next line of `text` without its end (LF, CRLF or a lone CR); `text` moves past it.
std::string_view nextLine(std::string_view& text) {
  size_t end = text.find_first_of("\r\n");
  std::string_view line = text.substr(0, end);
  if (end == std::string_view::npos) {
    text = {};
  } else {
    // A CR followed by LF ends the line as one pair, and a lone CR or LF counts as one end, so
    // "a\r\rb" gives a, an empty line, then b.
    bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crlf ? 2 : 1));
  }
  return line;
}

// "[name]", optionally followed by a comment. False when the line is no header;
// `name` is left empty for a header whose name cannot be stored.
bool parseHeader(std::string_view line, std::string_view* name) {
  if (line.empty() || line.front() != '[') return false;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  std::string_view rest = ini::trimBlanks(line.substr(close + 1));
  // Text after ']' that is not a comment makes the line no header; it then goes to the key parser,
  // which rejects its key because of the leading '['.
  if (!rest.empty() && rest.front() != ';' && rest.front() != '#') return false;
  std::string_view inner = ini::trimBlanks(line.substr(1, close - 1));
  *name = ini::isWritableSection(inner) ? inner : std::string_view();
  return true;
}

}  // namespace

IniDocument IniDocument::parse(std::string_view text) {
  IniDocument doc;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  Section* current = nullptr;
  while (!text.empty()) {
    std::string_view line = ini::trimBlanks(nextLine(text));
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.find('\0') != std::string_view::npos) continue;
    std::string_view name;
    if (parseHeader(line, &name)) {
      if (name.empty()) {
        // A section name that cannot be stored leaves no current section, so its keys are skipped
        // instead of landing in the previous section.
        current = nullptr;
      } else {
        current = doc.findSection(name);
        if (!current) current = &doc.addSection(name);
      }
      continue;
    }
    size_t eq = line.find('=');
    // Keys that come before any header have no section and are dropped.
    if (eq == std::string_view::npos || !current) continue;
    std::string_view key = ini::trimBlanks(line.substr(0, eq));
    if (!ini::isWritableKey(key)) continue;
    setIn(*current, key, ini::trimBlanks(line.substr(eq + 1)));
  }
  return doc;
}

std::string IniDocument::serialise() const {
  std::string out;
  for (const Section& section : sections_) {
    // A blank line between sections, with none before the first section or after the last.
    if (!out.empty()) out += '\n';
    out += '[';
    out += section.name;
    out += "]\n";
    for (const Entry& entry : section.entries) {
      out += entry.key;
      out += '=';
      out += entry.value;
      out += '\n';
    }
  }
  return out;
}

const std::string* IniDocument::find(std::string_view section, std::string_view key) const {
  const Section* s = findSection(section);
  if (!s) return nullptr;
  for (const Entry& entry : s->entries) {
    if (ini::namesEqual(entry.key, key)) return &entry.value;
  }
  return nullptr;
}

void IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
  Section* s = findSection(section);
  setIn(s ? *s : addSection(section), key, value);
}

IniDocument::Section* IniDocument::findSection(std::string_view name) {
  for (Section& section : sections_) {
    if (ini::namesEqual(section.name, name)) return &section;
  }
  return nullptr;
}

const IniDocument::Section* IniDocument::findSection(std::string_view name) const {
  // Shares the mutable lookup; the cast only drops const so the code can be reused, and nothing is
  // changed.
  return const_cast<IniDocument*>(this)->findSection(name);
}

IniDocument::Section& IniDocument::addSection(std::string_view name) {
  sections_.push_back(Section{std::string(name), {}});
  return sections_.back();
}

void IniDocument::setIn(Section& section, std::string_view key, std::string_view value) {
  for (Entry& entry : section.entries) {
    if (ini::namesEqual(entry.key, key)) {
      // A repeated key keeps its first position and takes the newest value: a=1, b=2, a=3 is saved
      // as a=3 then b=2.
      entry.value.assign(value);
      return;
    }
  }
  section.entries.push_back(Entry{std::string(key), std::string(value)});
}

}  // namespace n4sdk
