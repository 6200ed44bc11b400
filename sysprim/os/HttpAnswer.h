// Internal: reading an HTTP proxy's answer to CONNECT up to the end of its header
// and not one byte more (what follows belongs to the tunnel), and judging it.
#pragma once

#include <stddef.h>

#include <string>

namespace ORVIK2 {

constexpr size_t kMaxAnswerHeader = 1024;
constexpr size_t kHeaderEndLength = 4;  // "\r\n\r\n"

// How many bytes may be read next without passing the end of the header (at most
// kHeaderEndLength): 0 once the header is complete or kMaxAnswerHeader bytes came.
size_t AnswerBytesWanted(const std::string& answer);
bool AnswerHeaderComplete(const std::string& answer);
// The status line is "HTTP/d.d 2xx" followed by a blank or the end of the line.
bool AnswerStatusIs2xx(const std::string& answer);

}  // namespace ORVIK2
