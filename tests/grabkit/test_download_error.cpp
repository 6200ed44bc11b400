// Downloads that fail: every misbehaving answer ends the download with one error
// of the right code, reported from the reactor thread.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "DownloadFixture.h"
#include "PollUntil.h"

namespace gktest {
namespace {

using httptest::FakeAnswer;
using httptest::SeenRequest;

class DownloadError : public DownloadFixture {
 protected:
  // A file of two chunks and a half, answered by `change` for request `index`.
  void run_with(int index, std::function<void(FakeAnswer&)> change) {
    serve("two.bin", "", testfiles::random_bytes(2100000, 7));
    server_.set_script([this, index, change](const SeenRequest& request, int i) {
      FakeAnswer answer = server_.static_answer(request);
      if (i == index) change(answer);
      return answer;
    });
    run();
  }

  // Exactly one error with this code and its text, from the reactor thread, and no
  // final progress.
  void expect_error(int code, const char* utf8_text) {
    const auto errors = recorder_.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, code);
    EXPECT_EQ(errors[0].text, gbk(utf8_text));
    EXPECT_TRUE(errors[0].first_argument_null);
    EXPECT_NE(errors[0].thread, std::this_thread::get_id());
    for (const auto& p : recorder_.progress()) EXPECT_LT(p.total_received, p.total_size);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder_.errors().size(), 1u);
  }

};

const char kReset[] = "底层通讯连接被重置";
const char kAnswer[] = "http业务应答错误";

struct AnswerCase {
  const char* what;
  int index;  // which request gets the changed answer
  std::function<void(FakeAnswer&)> change;
  int code;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.what; }

class RefusedAnswer : public DownloadError, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RefusedAnswer, EndsTheDownload) {
  run_with(GetParam().index, GetParam().change);
  expect_error(GetParam().code, GetParam().code == GRABKIT_ERR_CONN_RESET ? kReset : kAnswer);
}

std::string replace(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

const AnswerCase kAnswerCases[] = {
    {"NotFound", 0,
     [](FakeAnswer& a) { a.bytes = httptest::http_answer("HTTP/1.1 404 Not Found", {}, "gone"); },
     GRABKIT_ERR_HTTP_ANSWER},
    {"RangeNotSatisfiable", 1,
     [](FakeAnswer& a) {
       a.bytes = httptest::http_answer("HTTP/1.1 416 Requested Range Not Satisfiable", {}, "");
     },
     GRABKIT_ERR_HTTP_ANSWER},
    {"Http10Partial", 0, [](FakeAnswer& a) { a.bytes = replace(a.bytes, "HTTP/1.1 206", "HTTP/1.0 206"); },
     GRABKIT_ERR_HTTP_ANSWER},
    {"WrongContentRange", 1,
     [](FakeAnswer& a) { a.bytes = replace(a.bytes, "bytes 1024000-2047999", "bytes 0-1023999"); },
     GRABKIT_ERR_HTTP_ANSWER},
    {"BodyLongerThanAsked", 0,
     [](FakeAnswer& a) {
       a.bytes = replace(a.bytes, "Content-Length: 1024000", "Content-Length: 1024010") + "0123456789";
     },
     GRABKIT_ERR_HTTP_ANSWER},
    {"BodyShorterThanAsked", 0,
     [](FakeAnswer& a) {
       a.bytes = replace(a.bytes, "Content-Length: 1024000", "Content-Length: 1000");
       a.bytes.resize(a.bytes.find("\r\n\r\n") + 4 + 1000);
     },
     GRABKIT_ERR_HTTP_ANSWER},
    {"NoContentLength", 0,
     [](FakeAnswer& a) { a.bytes = replace(a.bytes, "Content-Length: 1024000\r\n", ""); },
     GRABKIT_ERR_HTTP_ANSWER},
    {"EndlessHead", 0,
     [](FakeAnswer& a) { a.bytes = "HTTP/1.1 206 Partial Content\r\nX-Pad: " + std::string(20000, 'p'); },
     GRABKIT_ERR_HTTP_ANSWER},
    {"WholeFileForARangedRequest", 0,
     [](FakeAnswer& a) { a.bytes = httptest::http_answer("HTTP/1.1 200 OK", {}, std::string(1500000, 'w')); },
     GRABKIT_ERR_HTTP_ANSWER},
    {"BytesNobodyAskedFor", 0, [](FakeAnswer& a) { a.bytes += "HTTP/1.1 200 OK\r\n"; },
     GRABKIT_ERR_HTTP_ANSWER},
    {"ClosedMidBody", 1, [](FakeAnswer& a) { a.cut_after = 500000; }, GRABKIT_ERR_CONN_RESET},
    {"ResetMidBody", 1,
     [](FakeAnswer& a) {
       a.cut_after = 500000;
       a.reset = true;
     },
     GRABKIT_ERR_CONN_RESET},
    {"ClosedBetweenChunks", 0, [](FakeAnswer& a) { a.close = true; }, GRABKIT_ERR_CONN_RESET},
};

INSTANTIATE_TEST_SUITE_P(Server, RefusedAnswer, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.what; });

// A 200 is the whole file only as the answer to a request from byte 0, and only
// with the file's length; one that breaks off mid-body, stalls or crawls ends
// the download as a ranged answer would.
struct WholeFileCase {
  const char* what;
  int index;          // the request answered with the whole file
  int length_change;  // its Content-Length and body against the file's size
  std::function<void(FakeAnswer&)> deliver;
  const char* limit;  // a transfer limit shortened for the case, or null
  int code;
};

void PrintTo(const WholeFileCase& c, std::ostream* out) { *out << c.what; }

class WholeFileAnswer : public DownloadError, public ::testing::WithParamInterface<WholeFileCase> {};

TEST_P(WholeFileAnswer, EndsTheDownload) {
  const WholeFileCase& c = GetParam();
  const std::string limit_ms = std::to_string(testwait::Scaled(std::chrono::milliseconds(500)).count());
  if (c.limit != nullptr) ::setenv(c.limit, limit_ms.c_str(), 1);
  run_with(c.index, [this, &c](FakeAnswer& a) {
    std::string body = packed("two.bin");
    if (c.length_change > 0) body += std::string(static_cast<std::size_t>(c.length_change), 'x');
    if (c.length_change < 0) body.resize(body.size() - static_cast<std::size_t>(-c.length_change));
    a.bytes = httptest::http_answer("HTTP/1.1 200 OK", {}, body);
    if (c.deliver) c.deliver(a);
  });
  if (c.limit != nullptr) ::unsetenv(c.limit);
  expect_error(c.code, c.code == GRABKIT_ERR_CONN_RESET ? kReset : kAnswer);
  EXPECT_TRUE(socket_closed_within());
}

const WholeFileCase kWholeFileCases[] = {
    {"OneByteLonger", 0, 1, nullptr, nullptr, GRABKIT_ERR_HTTP_ANSWER},
    {"OneByteShorter", 0, -1, nullptr, nullptr, GRABKIT_ERR_HTTP_ANSWER},
    {"ForALaterChunk", 1, 0, nullptr, nullptr, GRABKIT_ERR_HTTP_ANSWER},
    {"FollowedByBytesNobodyAskedFor", 0, 0, [](FakeAnswer& a) { a.bytes += "HTTP/1.1 200 OK\r\n"; }, nullptr,
     GRABKIT_ERR_HTTP_ANSWER},
    {"ClosedMidBody", 0, 0, [](FakeAnswer& a) { a.cut_after = 1500000; }, nullptr, GRABKIT_ERR_CONN_RESET},
    {"ResetMidBody", 0, 0,
     [](FakeAnswer& a) {
       a.cut_after = 1500000;
       a.reset = true;
     },
     nullptr, GRABKIT_ERR_CONN_RESET},
    {"StalledMidBody", 0, 0,
     [](FakeAnswer& a) {
       a.cut_after = 1500000;
       a.stall = true;
     },
     "GRABKIT_IDLE_TIMEOUT_MS", GRABKIT_ERR_CONN_RESET},
    {"CrawlingBody", 0, 0,
     [](FakeAnswer& a) {
       a.piece = 90;  // never idle, a bit under 1 KiB/s
       a.piece_delay_ms = 100;
     },
     "GRABKIT_LOW_SPEED_TIME_MS", GRABKIT_ERR_CONN_RESET},
};

INSTANTIATE_TEST_SUITE_P(Server, WholeFileAnswer, ::testing::ValuesIn(kWholeFileCases),
                         [](const ::testing::TestParamInfo<WholeFileCase>& info) { return info.param.what; });

TEST_F(DownloadError, RefusedAnswerClosesTheSocket) {
  run_with(0, [](FakeAnswer& a) { a.bytes = httptest::http_answer("HTTP/1.1 404 Not Found", {}, ""); });
  expect_error(GRABKIT_ERR_HTTP_ANSWER, kAnswer);
  EXPECT_TRUE(socket_closed_within());
}

// The server stops sending in the middle of a body and keeps the connection open.
TEST_F(DownloadError, StalledServerTimesOutAsAReset) {
  ::setenv("GRABKIT_IDLE_TIMEOUT_MS", "300", 1);
  run_with(1, [](FakeAnswer& a) {
    a.cut_after = 300000;
    a.stall = true;
  });
  ::unsetenv("GRABKIT_IDLE_TIMEOUT_MS");
  expect_error(GRABKIT_ERR_CONN_RESET, kReset);
}

// A server that keeps sending is never idle (the idle time-out keeps its minute
// here); it must also keep up at least 1 KiB/s on average over the low-speed
// time (shortened here) or be ended.
struct PaceCase {
  const char* what;
  std::size_t piece;
  int piece_delay_ms;
  bool ended;
};

void PrintTo(const PaceCase& c, std::ostream* out) { *out << c.what; }

class ServerPace : public DownloadError, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(ServerPace, AgainstTheLowSpeedLimit) {
  ::setenv("GRABKIT_LOW_SPEED_TIME_MS", "1000", 1);
  serve("slow.txt", "", testfiles::random_bytes(10000, 3));
  server_.set_script([this](const SeenRequest& request, int) {
    FakeAnswer answer = server_.static_answer(request);
    answer.piece = GetParam().piece;
    answer.piece_delay_ms = GetParam().piece_delay_ms;
    return answer;
  });
  run();
  ::unsetenv("GRABKIT_LOW_SPEED_TIME_MS");
  if (GetParam().ended) {
    expect_error(GRABKIT_ERR_CONN_RESET, kReset);
    EXPECT_TRUE(socket_closed_within());
  } else {
    EXPECT_TRUE(recorder_.errors().empty());
    EXPECT_EQ(testfiles::read_file(root() + "slow.txt").size(), 10000u);
  }
}

const PaceCase kPaceCases[] = {
    {"AByteEvery50ms", 1, 50, true},  // never idle, and would take eight minutes
    {"ABitUnderTheLimit", 90, 100, true},
    {"SteadyAbove", 1000, 200, false},  // five times the limit, for two seconds
};

INSTANTIATE_TEST_SUITE_P(Server, ServerPace, ::testing::ValuesIn(kPaceCases),
                         [](const ::testing::TestParamInfo<PaceCase>& info) { return info.param.what; });

// The peer resets the connection before the request goes out: the send fails
// without a SIGPIPE and the download ends with a reset.
TEST_F(DownloadError, PeerGoneBeforeTheRequestIsSent) {
  server_.set_reset_on_accept(true);
  serve("x.txt", "", "never");
  const int socket = httptest::connect_loopback(server_.port());
  ASSERT_GE(socket, 0);
  char byte;
  ASSERT_LE(::recv(socket, &byte, 1, 0), 0);  // the reset has arrived
  int handed = socket;
  ASSERT_EQ(start_on(download_, &handed, files_, root(), recorder_), 0);
  ASSERT_TRUE(recorder_.wait_for_end());
  expect_error(GRABKIT_ERR_CONN_RESET, kReset);
}

TEST_F(DownloadError, CorruptPackFailsToUnpack) {
  serve("bad.txt", "", "content");
  server_.add_file("/pack/bad.txt.rar", testfiles::random_bytes(packed("bad.txt").size(), 9));
  run();
  expect_error(GRABKIT_ERR_DECOMPRESS, "文件解压错误");
  EXPECT_TRUE(testfiles::exists(root() + "bad.txt.rar"));
  EXPECT_FALSE(testfiles::exists(root() + "bad.txt"));
}

TEST_F(DownloadError, GoodPackWithTheWrongCrcFailsTheCheck) {
  serve("crc.txt", "", "content").crc32 ^= 1;
  run();
  expect_error(GRABKIT_ERR_CRC, "文件CRC校验错误");
  EXPECT_EQ(testfiles::read_file(root() + "crc.txt"), "content");
}

TEST_F(DownloadError, RootThatIsAFileCannotBeWrittenTo) {
  serve("f.txt", "", "content");
  const std::string blocked = root_dir_.file("blocked");
  testfiles::write_file(blocked, "a file where the folder should be");
  int socket = httptest::connect_loopback(server_.port());
  const std::string root_path = blocked + "/";
  ASSERT_EQ(start_on(download_, &socket, files_, root_path, recorder_), 0);
  ASSERT_TRUE(recorder_.wait_for_end());
  expect_error(GRABKIT_ERR_FILE_OPEN, "文件打开错误");
}

}  // namespace
}  // namespace gktest
