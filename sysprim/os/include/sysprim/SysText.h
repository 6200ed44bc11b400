// Text tokens and number checks.
#pragma once

#include <stdbool.h>

#include "SysprimApi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Cuts the text at *cursor in place: skips leading delimiters, ends the token at
// the next delimiter and moves *cursor past it (null at the end of the text).
// The token, or null when none is left. "a,,b," gives "a", "b", null.
SYSPRIM_API char* __strtok(char** cursor, char delimiter);
// Only the digits 0-9, and either "0" or a value above 0: "007" is, "00" and ""
// are not.
SYSPRIM_API bool is_num(const char* text);
// A floating-point literal without sign: "1.", ".5", "1.5e-3", "2.5f", "1e+5".
// The exponent's sign is required ("1e5" is not); a plain integer is not.
SYSPRIM_API bool is_float(const char* text);

#ifdef __cplusplus
}
#endif
