/*
 * Checks the text helpers against tables of inputs. __strtok cuts tokens out of a writable buffer
 * in place and moves a cursor past each one. is_num and is_float decide from the whole string
 * whether it is a number or a floating literal. Each failure message quotes the input, so a
 * failing row can be found.
 */
#include "sysprim/SysText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One splitting case: the text, the delimiter, and the tokens expected in order (empty when
// nothing is found).
struct TokensCase {
  const char* text;
  char delimiter;
  std::vector<std::string> tokens;
};

TEST(SysTextTest, StrtokCutsInPlace) {
  const TokensCase cases[] = {
      {",,a,b", ',', {"a", "b"}},
      {"a,,b,", ',', {"a", "b"}},
      {"a", ',', {"a"}},
      {",,,", ',', {}},
      {"", ',', {}},
      {"one two  three", ' ', {"one", "two", "three"}},
      {"no delimiter", '\0', {"no delimiter"}},
  };
  for (const TokensCase& c : cases) {
    // The text is copied into a std::string because __strtok writes into the buffer, and c.text
    // points at a literal.
    std::string text = c.text;
    char* cursor = &text[0];
    std::vector<std::string> tokens;
    // Each token must point inside the copy, which shows the cut is made in place and not in a new
    // allocation.
    while (char* token = __strtok(&cursor, c.delimiter)) {
      EXPECT_GE(token, &text[0]);
      EXPECT_LT(token, &text[0] + text.size());
      tokens.push_back(token);
      // Stops a cursor that never advances, so a failing case ends instead of looping forever.
      if (tokens.size() > 10) break;
    }
    EXPECT_EQ(tokens, c.tokens) << '"' << c.text << '"';
    // After the last token the cursor is null, and a further call through that null cursor keeps
    // answering null.
    EXPECT_EQ(cursor, nullptr) << '"' << c.text << '"';
    EXPECT_EQ(__strtok(&cursor, c.delimiter), nullptr);
  }
}

TEST(SysTextTest, StrtokLeavesTheCursorOnTheRest) {
  // Kept as an array so the literal's bytes are writable for the in-place cut.
  char text[] = ",,a,b";
  char* cursor = text;
  EXPECT_STREQ(__strtok(&cursor, ','), "a");
  EXPECT_STREQ(cursor, "b");
  EXPECT_STREQ(__strtok(&cursor, ','), "b");
  EXPECT_EQ(cursor, nullptr);
  // Passing a null pointer in place of the cursor's address answers null as well.
  EXPECT_EQ(__strtok(nullptr, ','), nullptr);
}

TEST(SysTextTest, IsNum) {
  const struct {
    const char* text;
    bool number;
  } cases[] = {
      {"0", true},           {"00", false},   {"", false},   {"12a", false},   {"42", true},
      {"007", true},         {"000", false},  {"-1", false}, {" 1", false},    {"1.0", false},
      {"99999999999999999999", true},  // far beyond int: decided from the digits
      {"00000000000000000000", false},
  };
  // The twenty nines show is_num looks at the digits alone, so a value far past any integer type
  // still counts.
  for (const auto& c : cases) EXPECT_EQ(is_num(c.text), c.number) << '"' << c.text << '"';
  EXPECT_FALSE(is_num(nullptr));
}

TEST(SysTextTest, IsFloat) {
  const struct {
    const char* text;
    bool floating;
  } cases[] = {
      {"1.5", true},   {"1e+5", true},  {"1e5", false},  {"1", false},     {".5", true},
      {"5.", true},    {"1.5L", true},  {"-1.5", false}, {".", false},     {"2.5f", true},
      {"1.5e-3", true}, {"1.E+10F", true}, {"1e+", false}, {"1e+5x", false}, {"1.5ff", false},
      {"", false},     {" 1.5", false}, {"1.5 ", false}, {".e+5", false},  {"12e-07l", true},
  };
  // Per the table, an exponent needs its sign: "1e5" is rejected while "1e+5" passes, and a single
  // f or l suffix is allowed but "1.5ff" is not.
  for (const auto& c : cases) EXPECT_EQ(is_float(c.text), c.floating) << '"' << c.text << '"';
  EXPECT_FALSE(is_float(nullptr));
}

}  // namespace
