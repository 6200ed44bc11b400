// Conversions between a value's text, int and real forms, the same wherever a value
// is read as another type than it was written: anything that is no number gives 0.
#pragma once

#include <string>
#include <string_view>

namespace n4sdk::convert {

int textToInt(std::string_view text);         // a whole decimal int, else 0
double textToDouble(std::string_view text);   // a whole decimal real, else 0.0
int doubleToInt(double value);                // cut toward zero, clamped; NaN gives 0
std::string doubleToText(double value);       // the shortest text that reads back the same

}  // namespace n4sdk::convert
