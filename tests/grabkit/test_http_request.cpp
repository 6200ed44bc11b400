// The request text, byte for byte, and how a file is split into ranges.
#include "HttpRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using grabkit::ChunkRange;

// Every range a download of `size` bytes asks for, in order.
std::vector<std::pair<int, int>> ranges_for(int size, bool* first_has_range) {
  // Feeds `next_chunk_range` the bytes received so far until it gives no range or the file is
  // covered. For size 0, the first call has no range and `out` stays empty.
  std::vector<std::pair<int, int>> out;
  int received = 0;
  for (;;) {
    const ChunkRange r = grabkit::next_chunk_range(size, received);
    // `out` is empty only on the first pass, because any later pass follows a stored range. So
    // this records the first call's flag alone.
    if (out.empty()) *first_has_range = r.has_range;
    if (!r.has_range) break;
    out.emplace_back(r.first, r.last);
    // The next request starts just past the inclusive last byte. For size 1024001: {0, 1023999},
    // then received is 1024000, then {1024000, 1024000}, then received is 1024001 and the loop
    // stops.
    received = r.last + 1;
    // The loop stops once the file is covered, so `next_chunk_range` is never asked for a range
    // beyond the end.
    if (received >= size) break;
  }
  return out;
}

// Ranges are inclusive and 1024000 bytes long, and the last one is clipped to size - 1. For
// 2560000, the third range is 2048000-2559999, which is 512000 bytes.
TEST(HttpRequest, SplitsFilesInRangesOfAtMost1024000Bytes) {
  struct Case {
    int size;
    std::vector<std::pair<int, int>> ranges;
  };
  const std::vector<Case> cases = {
      {0, {}},
      {1, {{0, 0}}},
      {1023999, {{0, 1023998}}},
      {1024000, {{0, 1023999}}},
      {1024001, {{0, 1023999}, {1024000, 1024000}}},
      {2560000, {{0, 1023999}, {1024000, 2047999}, {2048000, 2559999}}},
  };
  for (const Case& c : cases) {
    bool has_range = false;
    EXPECT_EQ(ranges_for(c.size, &has_range), c.ranges) << "size " << c.size;
    // The first request carries a range exactly when the file is not empty.
    EXPECT_EQ(has_range, c.size > 0) << "size " << c.size;
  }
}

// Hex digits are upper case. Each byte of a multi-byte UTF-8 character is encoded on its own, as
// are control bytes. '-', '_', '~' and '%' are encoded as well.
TEST(HttpRequest, PercentEncodesAllButDigitsLettersSlashAndDot) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/pack/full/a b-1.rar", "/pack/full/a%20b%2D1.rar"},
      {"/AZaz09/./x.y", "/AZaz09/./x.y"},
      {"/u_v~w%", "/u%5Fv%7Ew%25"},
      {std::string("/\xe4\xb8\xad\x01", 5), "/%E4%B8%AD%01"},
      {"/?a=b&c#d", "/%3Fa%3Db%26c%23d"},
  };
  for (const auto& c : cases) EXPECT_EQ(grabkit::percent_encode(c.first), c.second) << c.first;
}

const char kHeadStart[] =
    "Accept-Language: zh-CN\r\n"
    "Accept: text/html, application/xhtml+xml, */* \r\n";
// The fixed header lines after Host, starting with an Accept-Encoding line whose value is empty.
// The Range line, when present, comes last, followed by the blank line.
const char kHeadEnd[] =
    "Accept-Encoding: \r\n"
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0; BOIE9;ENUSMSCOM)\r\n"
    "Connection: Keep-Alive\r\n";

// The Range line repeats the chunk's inclusive bounds as they are, and the path gains a leading
// slash.
TEST(HttpRequest, RangedRequestIsExactlyTheKnownText) {
  std::string text;
  ASSERT_TRUE(grabkit::format_download_request("pack/full", "a b-1.rar", "127.0.0.1", 8080,
                                               ChunkRange{true, 1024000, 2047999}, &text));
  EXPECT_EQ(text, std::string("GET /pack/full/a%20b%2D1.rar HTTP/1.1\r\n") + kHeadStart +
                      "Host: 127.0.0.1:8080\r\n" + kHeadEnd + "Range: bytes=1024000-2047999\r\n\r\n");
}

// With no range, the blank line follows the Connection line directly. Host carries the port even
// when it is 80.
TEST(HttpRequest, RequestWithoutRangeHasNoRangeLine) {
  std::string text;
  ASSERT_TRUE(grabkit::format_download_request("p", "empty.rar", "dl.example", 80, ChunkRange{false, 0, 0}, &text));
  EXPECT_EQ(text, std::string("GET /p/empty.rar HTTP/1.1\r\n") + kHeadStart + "Host: dl.example:80\r\n" +
                      kHeadEnd + "\r\n");
}

// The server path comes from the pack's address and usually brings its own slashes;
// a server that takes the path literally refuses a doubled one.
TEST(HttpRequest, JoinsServerPathAndNameWithOneSlash) {
  // Only the slashes at the two joins collapse to one. "//packs//" and "/a.rar" give
  // "/packs/a.rar", while an empty or all-slash path gives "/a.rar".
  const struct {
    const char* server_path;
    const char* server_name;
    const char* request_line;
  } cases[] = {
      {"/packs/1003/full/", "hqkhd.rar", "GET /packs/1003/full/hqkhd.rar HTTP/1.1\r\n"},
      {"/packs/1000/update/", "Updater.xml.rar", "GET /packs/1000/update/Updater.xml.rar HTTP/1.1\r\n"},
      {"packs/1003/full", "hqkhd.rar", "GET /packs/1003/full/hqkhd.rar HTTP/1.1\r\n"},
      {"/packs/1003/full", "hqkhd.rar", "GET /packs/1003/full/hqkhd.rar HTTP/1.1\r\n"},
      {"packs/1003/full/", "hqkhd.rar", "GET /packs/1003/full/hqkhd.rar HTTP/1.1\r\n"},
      {"//packs//", "/a.rar", "GET /packs/a.rar HTTP/1.1\r\n"},
      {"", "a.rar", "GET /a.rar HTTP/1.1\r\n"},
      {"/", "a.rar", "GET /a.rar HTTP/1.1\r\n"},
      {"///", "a.rar", "GET /a.rar HTTP/1.1\r\n"},
      // Only the joins change: slashes inside a part and the encoding stay.
      {"/packs/1003/full/sub//deep/", "a b.rar", "GET /packs/1003/full/sub//deep/a%20b.rar HTTP/1.1\r\n"},
      {"/\xe8\xbd\xaf\xe4\xbb\xb6/", "x_1.rar", "GET /%E8%BD%AF%E4%BB%B6/x%5F1.rar HTTP/1.1\r\n"},
      {"/p/", "dir/a.rar", "GET /p/dir/a.rar HTTP/1.1\r\n"},
  };
  // The same for every case, because only the request line depends on path and name.
  const std::string rest =
      std::string(kHeadStart) + "Host: 127.0.0.1:80\r\n" + kHeadEnd + "Range: bytes=0-9\r\n\r\n";
  for (const auto& c : cases) {
    std::string text;
    ASSERT_TRUE(grabkit::format_download_request(c.server_path, c.server_name, "127.0.0.1", 80,
                                                 ChunkRange{true, 0, 9}, &text))
        << c.server_path;
    // The request line ends at the first CRLF.
    const std::size_t line_end = text.find("\r\n") + 2;
    EXPECT_EQ(text.substr(0, line_end), c.request_line) << c.server_path << " + " << c.server_name;
    EXPECT_EQ(text.substr(line_end), rest) << c.server_path << " + " << c.server_name;
  }
}

TEST(HttpRequest, RefusesRequestsThatWouldNotFitTheRequestBuffer) {
  std::string text = "untouched";
  const ChunkRange range{true, 0, 9};
  // "/" + path + "/" + name must stay below 1024 bytes...
  EXPECT_FALSE(grabkit::format_download_request(std::string(1022, 'p').c_str(), "", "h", 1, range, &text));
  // ... and so must the whole request, which encoding can push past the limit.
  EXPECT_FALSE(grabkit::format_download_request(std::string(300, ' ').c_str(), "n", "h", 1, range, &text));
  // A long host alone pushes the whole request past the buffer, even with a short path.
  EXPECT_FALSE(grabkit::format_download_request("p", "n", std::string(900, 'h'), 1, range, &text));
  // A refused request leaves the output string as it was.
  EXPECT_EQ(text, "untouched");

  // The longest request that fits is accepted.
  std::string base;
  ASSERT_TRUE(grabkit::format_download_request("p", "n", "h", 1, range, &base));
  // The longest accepted request is one byte under `kRequestBufferBytes`. Since 'n' is not
  // encoded, each extra name byte adds one byte, so a name of 1 + room bytes reaches that length
  // exactly.
  const std::size_t room = grabkit::kRequestBufferBytes - 1 - base.size();
  ASSERT_TRUE(grabkit::format_download_request("p", std::string(1 + room, 'n').c_str(), "h", 1, range, &text));
  EXPECT_EQ(text.size(), grabkit::kRequestBufferBytes - 1);
  // One more byte than fits is refused.
  EXPECT_FALSE(grabkit::format_download_request("p", std::string(2 + room, 'n').c_str(), "h", 1, range, &text));
}

}  // namespace
