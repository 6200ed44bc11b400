// Response heads straight from the peer: parsing, and judging them against a
// request, must hold for any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "HttpResponseHead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  grabkit::HttpResponseHead head;
  if (grabkit::parse_http_response_head(text, size, &head) != grabkit::HeadResult::kComplete) return 0;
  if (head.header_size > size || head.header_size > grabkit::kMaxHeaderBytes || head.content_length < 0) {
    std::abort();
  }
  const grabkit::ExpectedResponse asks[] = {{true, 0, 1023999, 2500000}, {true, 0, 9, 10}, {false, 0, 0, 0}};
  for (const grabkit::ExpectedResponse& ask : asks) {
    if (grabkit::response_answers_request(head, ask) && head.content_length != ask.last - ask.first + 1 &&
        !(head.status == 200 && head.content_length == ask.file_size)) {
      std::abort();
    }
  }
  return 0;
}
