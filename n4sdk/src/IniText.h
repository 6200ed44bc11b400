// The rules of INI text shared by the parser, the writer and the set calls.
#pragma once

#include <string>
#include <string_view>

namespace n4sdk::ini {

// Names compare without regard to ASCII letter case; other bytes compare exactly.
bool namesEqual(std::string_view a, std::string_view b);

// `text` without the spaces and tabs at either end.
std::string_view trimBlanks(std::string_view text);

// A whole decimal int with an optional sign and blanks around it; false for anything
// else, including values outside the range of int.
bool parseInt(std::string_view text, int* out);

// Whether a name can be written in an INI line and read back unchanged, and whether
// a value fits on one line (blanks at its ends are dropped when it is read back).
bool isWritableSection(std::string_view name);
bool isWritableKey(std::string_view name);
bool isWritableValue(std::string_view value);

}  // namespace n4sdk::ini
