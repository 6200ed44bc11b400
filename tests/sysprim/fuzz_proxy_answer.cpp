// An HTTP proxy's answer to CONNECT, fed as the tunnel reads it: whatever the
// bytes, the reading stops exactly at the first end of header (or at the limit),
// never past it, and judging the status line reads nothing beyond the answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HttpAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string answer;
  while (const size_t want = ORVIK2::AnswerBytesWanted(answer)) {
    if (want > ORVIK2::kHeaderEndLength || answer.size() + want > ORVIK2::kMaxAnswerHeader) std::abort();
    if (answer.size() + want > input.size()) break;  // the proxy sent no more
    answer.append(input, answer.size(), want);
  }
  const size_t end = input.find("\r\n\r\n");
  const bool complete = ORVIK2::AnswerHeaderComplete(answer);
  if (complete != (end != std::string::npos && end + 4 <= ORVIK2::kMaxAnswerHeader)) std::abort();
  if (complete && answer.size() != end + 4) std::abort();
  if (!complete && answer.size() != std::min(input.size(), ORVIK2::kMaxAnswerHeader) &&
      answer.size() + ORVIK2::AnswerBytesWanted(answer) <= input.size()) {
    std::abort();
  }
  ORVIK2::AnswerStatusIs2xx(answer);
  return 0;
}
