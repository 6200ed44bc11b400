/*
 * Converts between text, int and real forms, giving 0 for any text that does not read whole as a
 * number.
 */
#include "Convert.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "IniText.h"

namespace n4sdk::convert {

int textToInt(std::string_view text) {
  int value = 0;
  return ini::parseInt(text, &value) ? value : 0;
}

double textToDouble(std::string_view text) {
  text = ini::trimBlanks(text);
  // std::from_chars takes no leading '+', so it is dropped here: " +2.5 " reads as 2.5, while
  // "2.5x", "inf" and "nan" give 0.0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0.0;
  return value;
}

int doubleToInt(double value) {
  if (std::isnan(value)) return 0;
  // Out-of-range values are clamped instead of overflowing the cast: 3e9 gives INT_MAX, and -2.7
  // is cut to -2.
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

std::string doubleToText(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

}  // namespace n4sdk::convert
