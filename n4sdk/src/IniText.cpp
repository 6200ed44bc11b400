/*
 * Holds the text rules that INI reading and writing share: ASCII case-insensitive name matching,
 * blank trimming, a strict int reader, and checks that a section, key or value comes back
 * unchanged after a write and a read. The writability checks refuse what the parser would trim,
 * split, or take as a header or a comment.
 */
#include "IniText.h"

#include <climits>

namespace n4sdk::ini {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool hasLineBreakOrNul(std::string_view text) {
  // The explicit length of 3 keeps the NUL in the set, since a plain literal would end at it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A name must come back from a file as it was written: not empty, nothing the
// reader would cut off around it.
bool isWritableName(std::string_view name) {
  return !name.empty() && !hasLineBreakOrNul(name) && !isBlank(name.front()) && !isBlank(name.back());
}

}  // namespace

bool namesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool parseInt(std::string_view text, int* out) {
  text = trimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Checking after each digit keeps value inside long long. INT_MAX + 1 is let through so that
    // "-2147483648" parses; "+2147483648" then fails the range check below.
    if (value > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return false;
  *out = static_cast<int>(value);
  return true;
}

bool isWritableSection(std::string_view name) {
  // A ']' inside the name would end the header early when the file is read back.
  return isWritableName(name) && name.find(']') == std::string_view::npos;
}

bool isWritableKey(std::string_view name) {
  if (!isWritableName(name) || name.find('=') != std::string_view::npos) return false;
  char first = name.front();
  // A key that starts with '[' would read back as a header, and one that starts with ';' or '#' as
  // a comment line.
  return first != '[' && first != ';' && first != '#';
}

bool isWritableValue(std::string_view value) { return !hasLineBreakOrNul(value); }

}  // namespace n4sdk::ini
