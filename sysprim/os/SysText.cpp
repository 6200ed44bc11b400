/*
 * Small string helpers: a token splitter that keeps its position in a cursor the caller holds, and
 * checks of whether a whole text is a plain decimal integer or a floating-point literal.
 */
#include "sysprim/SysText.h"

#include <string.h>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipDigits(const char* at) {
  while (IsDigit(*at)) ++at;
  return at;
}

}  // namespace

extern "C" {

char* __strtok(char** cursor, char delimiter) {
  if (cursor == nullptr) return nullptr;
  char* at = *cursor;
  if (at != nullptr) {
    while (*at != '\0' && *at == delimiter) ++at;
  }
  // Runs of delimiters are skipped, and the cursor becomes null once no text is left: ",a,,b" with
  // ',' gives "a", then "b", then null.
  if (at == nullptr || *at == '\0') {
    *cursor = nullptr;
    return nullptr;
  }
  char* token = at;
  while (*at != '\0' && *at != delimiter) ++at;
  if (*at != '\0') *at++ = '\0';
  *cursor = *at != '\0' ? at : nullptr;
  return token;
}

bool is_num(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  bool aboveZero = false;
  for (const char* at = text; *at != '\0'; ++at) {
    if (!IsDigit(*at)) return false;
    if (*at != '0') aboveZero = true;
  }
  // Leading zeros pass only before another digit: "007" is a number, "00" is not.
  return aboveZero || strcmp(text, "0") == 0;
}

bool is_float(const char* text) {
  if (text == nullptr) return false;
  const char* at = SkipDigits(text);
  const bool integerPart = at != text;
  bool mantissa = false;
  if (*at == '.') {
    const char* fraction = at + 1;
    at = SkipDigits(fraction);
    if (!integerPart && at == fraction) return false;
    mantissa = true;
  } else if (!integerPart) {
    return false;
  }
  bool exponent = false;
  if (*at == 'e' || *at == 'E') {
    ++at;
    // The exponent needs its sign: "1e+3" passes, "1e3" does not.
    if (*at != '+' && *at != '-') return false;
    const char* digits = at + 1;
    at = SkipDigits(digits);
    if (at == digits) return false;
    exponent = true;
  }
  // A dot or an exponent is required, so "12" is not a float; one l, L, f or F suffix may close
  // it.
  if (!mantissa && !exponent) return false;
  if (*at != '\0' && strchr("lLfF", *at) != nullptr) ++at;
  return *at == '\0';
}

}  // extern "C"
