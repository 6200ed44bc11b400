#include "HttpAnswer.h"

#include <string.h>

namespace ORVIK2 {

namespace {

constexpr char kHeaderEnd[] = "\r\n\r\n";

// How many bytes of the header end the answer already ends with (0 to 3).
size_t HeaderEndBegun(const std::string& answer) {
  for (size_t matched = kHeaderEndLength - 1; matched > 0; --matched) {
    if (answer.size() >= matched && answer.compare(answer.size() - matched, matched, kHeaderEnd, matched) == 0) {
      return matched;
    }
  }
  return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool AnswerHeaderComplete(const std::string& answer) {
  return answer.size() >= kHeaderEndLength &&
         answer.compare(answer.size() - kHeaderEndLength, kHeaderEndLength, kHeaderEnd) == 0;
}

size_t AnswerBytesWanted(const std::string& answer) {
  if (AnswerHeaderComplete(answer) || answer.size() >= kMaxAnswerHeader) return 0;
  // The shortest way to the header end: never past it.
  const size_t want = kHeaderEndLength - HeaderEndBegun(answer);
  const size_t room = kMaxAnswerHeader - answer.size();
  return want < room ? want : room;
}

bool AnswerStatusIs2xx(const std::string& answer) {
  const char* line = answer.c_str();  // each test below stops at the terminator
  return strncmp(line, "HTTP/", 5) == 0 && IsDigit(line[5]) && line[6] == '.' && IsDigit(line[7]) &&
         line[8] == ' ' && line[9] == '2' && IsDigit(line[10]) && IsDigit(line[11]) &&
         (line[12] == ' ' || line[12] == '\r');
}

}  // namespace ORVIK2
