// Parsing a response head from untrusted bytes, and judging it against the request.
#include "HttpResponseHead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using grabkit::HeadResult;
using grabkit::HttpResponseHead;

// Passes the string's bytes and length to the parser, which needs the string to stay alive for the
// whole call.
HeadResult parse(const std::string& text, HttpResponseHead* head) {
  return grabkit::parse_http_response_head(text.data(), text.size(), head);
}

// Header names match in any letter case, and tabs or spaces around the number are tolerated; a
// header that only carries % signs in its value is skipped.
TEST(HttpResponseHead, ParsesStatusAndLengthsWhateverTheCaseOfNames) {
  HttpResponseHead head;
  const std::string text =
      "HTTP/1.1 206 Partial Content\r\nserver: x\r\ncontent-LENGTH:\t 10 \r\n"
      "CONTENT-RANGE: bytes 5-14/100\r\nX-Note: 100% sure, 50%d%s\r\n\r\nbody";
  ASSERT_EQ(parse(text, &head), HeadResult::kComplete);
  EXPECT_EQ(head.version_minor, 1);
  EXPECT_EQ(head.status, 206);
  // header_size runs through the blank line that ends the head: only the 4 body bytes "body"
  // follow it, so it equals text.size() - 4.
  EXPECT_EQ(head.header_size, text.size() - 4);
  EXPECT_EQ(head.content_length, 10);
  ASSERT_TRUE(head.has_content_range);
  EXPECT_EQ(head.range_first, 5);
  EXPECT_EQ(head.range_last, 14);
  EXPECT_EQ(head.range_complete, 100);

  // A status line with no reason phrase is still accepted.
  ASSERT_EQ(parse("HTTP/1.0 200\r\nContent-Length: 0\r\nContent-Range: bytes 0-0/*\r\n\r\n", &head),
            HeadResult::kComplete);
  EXPECT_EQ(head.version_minor, 0);
  EXPECT_EQ(head.status, 200);
  // A "*" complete length in Content-Range is reported as -1.
  EXPECT_EQ(head.range_complete, -1);
}

TEST(HttpResponseHead, WaitsForTheEndOfTheHeadButNotBeyond8192Bytes) {
  HttpResponseHead head;
  const std::string whole = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n";
  // Every proper prefix, from the empty string to one that lacks only the final "\r\n", must ask
  // for more bytes instead of failing.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    EXPECT_EQ(parse(whole.substr(0, n), &head), HeadResult::kIncomplete) << n;
  }
  EXPECT_EQ(parse(whole, &head), HeadResult::kComplete);

  // The filler line is 8192 + 12 bytes long, so any head that contains it passes kMaxHeaderBytes
  // before its blank line.
  const std::string filler = "X-Filler: " + std::string(8192, 'f') + "\r\n";
  // 8000 bytes of an unfinished head are still under the limit, so the parser keeps waiting.
  EXPECT_EQ(parse("HTTP/1.1 200 OK\r\n" + filler.substr(0, 8000), &head), HeadResult::kIncomplete);
  // The head ends only after the limit, and that is refused even though it does end.
  EXPECT_EQ(parse("HTTP/1.1 200 OK\r\n" + filler + "Content-Length: 3\r\n\r\n", &head), HeadResult::kMalformed);
  // A head that ends exactly at byte 8192 is still fine.
  std::string edge = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nX: ";
  // Pads the X header so that the head, including its closing "\r\n\r\n", is exactly
  // kMaxHeaderBytes long; the body bytes "abc" that follow do not count.
  edge += std::string(grabkit::kMaxHeaderBytes - edge.size() - 4, 'x') + "\r\n\r\n";
  ASSERT_EQ(edge.size(), grabkit::kMaxHeaderBytes);
  EXPECT_EQ(parse(edge + "abc", &head), HeadResult::kComplete);
  // One more byte before the final "\r\n\r\n" makes the head kMaxHeaderBytes + 1 long.
  edge.insert(edge.size() - 4, "y");
  EXPECT_EQ(parse(edge + "abc", &head), HeadResult::kMalformed);
}

TEST(HttpResponseHead, RefusesHeadsThatCannotBeTrusted) {
  // Each head is refused: no length, a sign, trailing junk, two numbers, an empty value, an
  // overflow, two different lengths, a version other than 1.x, a status that is not three digits,
  // a protocol that is not HTTP, and an empty status line.
  const std::vector<std::string> bad = {
      "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n",                           // no Content-Length
      "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",                   // negative
      "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 5 5\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",  // overflow
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
      "HTTP/2 200 OK\r\nContent-Length: 5\r\n\r\n",
      "HTTP/1.1 20 OK\r\nContent-Length: 5\r\n\r\n",
      "HTTP/1.1 2000 OK\r\nContent-Length: 5\r\n\r\n",
      "ICY 200 OK\r\nContent-Length: 5\r\n\r\n",
      "\r\n\r\n",
  };
  for (const std::string& text : bad) {
    HttpResponseHead head;
    EXPECT_EQ(parse(text, &head), HeadResult::kMalformed) << text;
  }
  HttpResponseHead head;
  // A repeated Content-Length with the same value, in another case, is accepted.
  EXPECT_EQ(parse("HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n", &head),
            HeadResult::kComplete);
  // Another header that merely ends in the name is not the length.
  EXPECT_EQ(parse("HTTP/1.1 200 OK\r\nX-Content-Length: 5\r\n\r\n", &head), HeadResult::kMalformed);
}

TEST(HttpResponseHead, AcceptsOnlyTheAnswerToTheRequest) {
  // The last three values match the asked byte range and total size; chunk is bytes
  // 1024000-2047999 of 2500000.
  const grabkit::ExpectedResponse chunk{true, 1024000, 2047999, 2500000};
  const grabkit::ExpectedResponse first{true, 0, 1023999, 2500000};
  const grabkit::ExpectedResponse whole{true, 0, 999, 1000};
  const grabkit::ExpectedResponse empty{false, 0, 0, 0};
  struct Case {
    const char* head;
    grabkit::ExpectedResponse expected;
    bool accepted;
  };
  // A 206 passes only on HTTP/1.1 with a Content-Range equal to the asked range, a total that
  // matches or is "*", and a Content-Length of last - first + 1 (2047999 - 1024000 + 1 = 1024000).
  // A 200 passes only when the expected range starts at byte 0 and Content-Length equals the full
  // total, or, for empty, is 0. Other statuses fail.
  const std::vector<Case> cases = {
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1024000-2047999/2500000\r\nContent-Length: 1024000",
       chunk, true},
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1024000-2047999/*\r\nContent-Length: 1024000", chunk,
       true},
      {"HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 1024000-2047999/2500000\r\nContent-Length: 1024000",
       chunk, false},
      {"HTTP/1.1 206 Partial Content\r\nContent-Length: 1024000", chunk, false},
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1023999/2500000\r\nContent-Length: 1024000", chunk,
       false},
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1024000-2047999/2600000\r\nContent-Length: 1024000",
       chunk, false},
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1024000-2047999/2500000\r\nContent-Length: 1024001",
       chunk, false},
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1024000-2047999/2500000\r\nContent-Length: 10", chunk,
       false},
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes=1024000-2047999/2500000\r\nContent-Length: 1024000",
       chunk, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2500000", chunk, false},
      // A server that ignores Range sends the whole file for the first chunk.
      {"HTTP/1.1 200 OK\r\nContent-Length: 2500000", first, true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2499999", first, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2500001", first, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1024000", first, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1000", whole, true},
      {"HTTP/1.0 200 OK\r\nContent-Length: 1000", whole, true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 999", whole, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0", empty, true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1", empty, false},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 1000", whole, false},
      {"HTTP/1.1 416 Requested Range Not Satisfiable\r\nContent-Length: 0", empty, false},
      {"HTTP/1.1 302 Found\r\nContent-Length: 0", empty, false},
  };
  for (const Case& c : cases) {
    HttpResponseHead head;
    // Adds the blank line so each case parses as a complete head; a parse failure stops the case,
    // so a false verdict comes only from response_answers_request.
    const std::string text = std::string(c.head) + "\r\n\r\n";
    ASSERT_EQ(parse(text, &head), HeadResult::kComplete) << c.head;
    EXPECT_EQ(grabkit::response_answers_request(head, c.expected), c.accepted) << c.head;
  }
}

}  // namespace
