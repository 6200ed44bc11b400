// Pause, resume, stop and release, at any point of a download; arguments refused.
#include <gtest/gtest.h>

#include <ace/Log_Msg.h>
#include <ace/Log_Msg_Callback.h>
#include <ace/Log_Record.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DownloadFixture.h"
#include "PollUntil.h"

namespace gktest {
namespace {

using httptest::FakeAnswer;
using httptest::SeenRequest;
constexpr int kThreeChunks = 2500000;

// What a descriptor refers to; 0 when it is closed. A closed socket's number
// may belong to another one at once (the fake server's next accept, say), so a
// socket is known closed when its number no longer names the same object.
ino_t identity_of(int fd) {
  struct stat s {};
  return ::fstat(fd, &s) == 0 ? s.st_ino : 0;
}

// Bytes in a socket's receive queue not read yet, and bytes sent on it that the
// peer has not acknowledged; -1 when it is closed.
int unread(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}
int unsent(int fd) {
  int n = 0;
  return ::ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

class Lifecycle : public DownloadFixture {
 protected:
  // The static server's answer to a request for the same file from byte `first`.
  FakeAnswer answer_from(const SeenRequest& request, int first) const {
    SeenRequest next = request;
    next.text = "GET " + request.target + " HTTP/1.1\r\nRange: bytes=" + std::to_string(first) + "-\r\n\r\n";
    return server_.static_answer(next);
  }

  // For a piece of an answer: the client has read all that the server sent before.
  std::function<bool(int)> client_has_read_all() const {
    return [this](int fd) { return unsent(fd) == 0 && unread(last_socket()) == 0; };
  }

  // The first progress call pauses the download, from inside the callback.
  void pause_at_the_first_progress() {
    recorder_.set_progress_hook([this](const ProgressCall&) {
      if (!paused_.exchange(true)) {
        EXPECT_EQ(download_->pause_file_download_process(), 0);
      }
    });
  }

  // Paused for a while: nothing has ended and the file is not in place.
  void expect_held(const std::string& name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(recorder_.errors().empty());
    EXPECT_FALSE(testfiles::exists(root() + name));
  }

  // Resumed: the download ends without an error, `name` holds `content`, and the
  // server has seen `requests` requests in all.
  void resume_and_expect_done(const std::string& name, const std::string& content, std::size_t requests) {
    EXPECT_EQ(download_->resume_file_download_process(), 0);
    ASSERT_TRUE(recorder_.wait_for_end());
    EXPECT_TRUE(recorder_.errors().empty());
    EXPECT_TRUE(testfiles::read_file(root() + name) == content);
    EXPECT_EQ(server_.requests().size(), requests);
  }

  // A file of three chunks, answered in pieces of 64 KiB: the reactor thread is
  // busy reading, writing and reporting it for a while. A fresh download of it
  // is handed to `act` at a few moments into its transfer.
  void at_moments_of_a_transfer(uint64_t seed,
                                const std::function<void(file_download*, int socket, DownloadRecorder&)>& act) {
    serve("big.bin", "", testfiles::random_bytes(kThreeChunks, seed));
    server_.set_script([this](const SeenRequest& request, int) {
      FakeAnswer answer = server_.static_answer(request);
      answer.piece = 65536;
      answer.piece_delay_ms = 1;
      return answer;
    });
    for (int delay_ms : {0, 5, 30, 120}) {
      SCOPED_TRACE(std::to_string(delay_ms) + " ms into the transfer");
      DownloadRecorder recorder;
      file_download* download = new_file_download();
      int socket = httptest::connect_loopback(server_.port());
      ASSERT_EQ(start_on(download, &socket, files_, root(), recorder), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      act(download, socket, recorder);
    }
  }

  std::atomic<bool> paused_{false};
};

TEST_F(Lifecycle, NothingToPauseResumeOrStopBeforeAStart) {
  EXPECT_EQ(download_->pause_file_download_process(), -1);
  EXPECT_EQ(download_->resume_file_download_process(), -1);
  EXPECT_EQ(download_->stop_file_download_process(), -1);
}

TEST_F(Lifecycle, PauseInsideAProgressCallbackHoldsTheNextRequestUntilResume) {
  const std::string content = testfiles::random_bytes(kThreeChunks, 11);
  serve("big.bin", "", content);
  pause_at_the_first_progress();
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(recorder_.wait_for_progress(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(download_->pause_file_download_process(), -1);  // already paused

  ASSERT_NO_FATAL_FAILURE(resume_and_expect_done("big.bin", content, 3));
  EXPECT_EQ(download_->pause_file_download_process(), -1);  // finished
}

// Holds the calling thread's log lines that contain `text` back for `ms`: a
// window in which the other threads run on.
class SlowLogLine : public ACE_Log_Msg_Callback {
 public:
  SlowLogLine(std::string text, std::chrono::milliseconds ms) : text_(std::move(text)), ms_(ms) {
    ACE_LOG_MSG->msg_callback(this);
    ACE_LOG_MSG->set_flags(ACE_Log_Msg::MSG_CALLBACK);
  }
  ~SlowLogLine() override {
    ACE_LOG_MSG->clr_flags(ACE_Log_Msg::MSG_CALLBACK);
    ACE_LOG_MSG->msg_callback(nullptr);
  }
  void log(ACE_Log_Record& record) override {
    if (std::strstr(record.msg_data(), text_.c_str()) != nullptr) std::this_thread::sleep_for(ms_);
  }

 private:
  const std::string text_;
  const std::chrono::milliseconds ms_;
};

// A server that sends the second chunk's answer unasked while the download is
// paused between two requests: resume makes and queues the owed request before
// the socket is read again, so those bytes meet that request's expectations
// (the making of the request is slowed down here; a read that came first would
// judge them against the first chunk's and refuse them).
TEST_F(Lifecycle, ResumeMakesTheOwedRequestBeforeItReadsAgain) {
  const std::string content = testfiles::random_bytes(1500000, 18);
  serve("two.bin", "", content);
  const int size = files_.records()[0]->size;
  std::atomic<std::size_t> ahead_bytes{0};
  server_.set_script([&](const SeenRequest& request, int index) {
    FakeAnswer answer = server_.static_answer(request);
    if (index == 0) {
      const std::string second = answer_from(request, 1024000).bytes;
      ahead_bytes = second.size();
      answer.piece = answer.bytes.size();
      // Once the progress call has paused the download and returned.
      answer.next_piece_when = [this](int) { return !recorder_.progress().empty(); };
      answer.bytes += second;
    } else {
      answer.bytes.clear();  // already sent
      answer.stall = true;
    }
    return answer;
  });
  pause_at_the_first_progress();
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(recorder_.wait_for_progress(1));
  // The answer sent ahead is in, unread: all of it, or as much as the socket's
  // buffer takes (it no longer grows).
  int in = 0, before = -1, same = 0;
  ASSERT_TRUE(testwait::PollUntil(
      [&] {
        if ((in = unread(last_socket())) < 0) return false;
        same = in == before ? same + 1 : 0;
        before = in;
        return in == static_cast<int>(ahead_bytes.load()) || (in > 0 && same >= 20);
      },
      std::chrono::milliseconds(30000), [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }))
      << in << " of " << ahead_bytes.load();
  {
    const SlowLogLine slow("make_httpdownload_request", testwait::Scaled(std::chrono::milliseconds(300)));
    ASSERT_EQ(download_->resume_file_download_process(), 0);
  }
  ASSERT_TRUE(recorder_.wait_for_end());
  for (const ErrorCall& e : recorder_.errors()) ADD_FAILURE() << "failed with " << e.code;
  EXPECT_TRUE(testfiles::read_file(root() + "two.bin") == content);
  ASSERT_TRUE(server_.wait_for_requests(2, 30000));
  EXPECT_EQ(server_.requests()[1].header("Range"), "bytes=1024000-" + std::to_string(size - 1));
}

// The end of the first chunk's answer and the whole of the second's, which the
// server sent ahead, come in one read: the second waits, read and framed, until
// its request has been made, whether the progress call in between paused the
// download or not.
class AnswerSentAhead : public Lifecycle, public ::testing::WithParamInterface<bool> {};

TEST_P(AnswerSentAhead, IsTakenOnceItsRequestIsMade) {
  const bool pause = GetParam();
  const std::string content = testfiles::random_bytes(1024000, 19);
  serve("ahead.bin", "", content);
  const int size = files_.records()[0]->size;
  ASSERT_GT(size, 1024000);
  server_.set_script([&](const SeenRequest& request, int index) {
    FakeAnswer answer = server_.static_answer(request);
    if (index == 0) {
      answer.piece = answer.bytes.size() - 1;
      answer.bytes += answer_from(request, 1024000).bytes;
      // The first answer's last byte and the second answer go out together, once
      // the client has read all the rest: one read takes them all.
      answer.next_piece_when = client_has_read_all();
    } else {
      answer.bytes.clear();  // already sent
      answer.stall = true;
    }
    return answer;
  });
  if (pause) pause_at_the_first_progress();
  ASSERT_EQ(start(), 0);
  if (pause) {
    ASSERT_TRUE(recorder_.wait_for_progress(1));
    EXPECT_EQ(unread(last_socket()), 0);  // the second answer is in the library's hands
    EXPECT_EQ(server_.requests().size(), 1u);
    ASSERT_TRUE(recorder_.errors().empty()) << "failed with " << recorder_.errors()[0].code;
    ASSERT_EQ(download_->resume_file_download_process(), 0);
  }
  ASSERT_TRUE(recorder_.wait_for_end());
  for (const ErrorCall& e : recorder_.errors()) ADD_FAILURE() << "failed with " << e.code;
  // Judged against the first request, the second answer's range would have been
  // refused. (The second request may not have left before the end.)
  EXPECT_TRUE(testfiles::read_file(root() + "ahead.bin") == content);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, AnswerSentAhead, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "PausedInTheProgressCall" : "NotPaused";
                         });

// The same inside the one answer of a server that ignores Range: the rest of
// the file is not read until resume.
TEST_F(Lifecycle, PauseInsideAWholeFileAnswerHoldsTheRestOfItUntilResume) {
  const std::string content = testfiles::random_bytes(kThreeChunks, 15);
  serve("big.bin", "", content);
  server_.set_script([this](const SeenRequest& request, int) { return server_.whole_file_answer(request); });
  pause_at_the_first_progress();
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(recorder_.wait_for_progress(1));
  ASSERT_NO_FATAL_FAILURE(expect_held("big.bin"));
  const auto calls = recorder_.progress();
  ASSERT_FALSE(calls.empty());
  EXPECT_LT(calls.back().file_received, calls.back().file_size);

  resume_and_expect_done("big.bin", content, 1);
}

// A pause in the progress call of a piece whose read also brought the answer's
// last piece holds that piece too, until resume: the end of the second piece
// and the whole short third one come in one late write, once the client has read
// all before.
TEST_F(Lifecycle, PauseInsideAWholeFileAnswerHoldsAPieceAlreadyIn) {
  const std::string content = testfiles::random_bytes(2049000, 16);
  serve("big.bin", "", content);
  const std::size_t late = 500 + (files_.records()[0]->size - 2048000);
  ASSERT_LT(late, 4000u);  // one segment, one read
  server_.set_script([&](const SeenRequest& request, int) {
    FakeAnswer answer = server_.whole_file_answer(request);
    answer.piece = answer.bytes.size() - late;
    answer.next_piece_when = client_has_read_all();
    return answer;
  });
  recorder_.set_progress_hook([this](const ProgressCall& call) {
    if (call.file_received == 2048000) {
      EXPECT_EQ(download_->pause_file_download_process(), 0);
    }
  });
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(recorder_.wait_for_progress(2));
  ASSERT_NO_FATAL_FAILURE(expect_held("big.bin"));
  EXPECT_EQ(recorder_.progress().size(), 2u);

  resume_and_expect_done("big.bin", content, 1);
}

TEST_F(Lifecycle, PauseWhileAnAnswerArrivesStopsReadingItAndTheTransferClocks) {
  const auto limit = testwait::Scaled(std::chrono::milliseconds(500));
  ::setenv("GRABKIT_IDLE_TIMEOUT_MS", std::to_string(limit.count()).c_str(), 1);
  ::setenv("GRABKIT_LOW_SPEED_TIME_MS", std::to_string(limit.count()).c_str(), 1);
  const std::string content = testfiles::random_bytes(300000, 12);
  serve("slow.bin", "", content);
  std::atomic<bool> paused{false};
  server_.set_script([&](const SeenRequest& request, int) {
    FakeAnswer answer = server_.static_answer(request);
    answer.piece = 30000;
    answer.piece_delay_ms = 100;  // a second in all, from the pause on
    answer.next_piece_when = [&](int) { return paused.load(); };
    return answer;
  });
  ASSERT_EQ(start(), 0);
  ::unsetenv("GRABKIT_IDLE_TIMEOUT_MS");
  ::unsetenv("GRABKIT_LOW_SPEED_TIME_MS");
  ASSERT_TRUE(server_.wait_for_requests(1, 30000));
  ASSERT_EQ(download_->pause_file_download_process(), 0);
  paused = true;
  std::this_thread::sleep_for(3 * limit);  // well past both limits
  EXPECT_TRUE(recorder_.errors().empty());
  EXPECT_TRUE(recorder_.progress().empty());
  ASSERT_EQ(download_->resume_file_download_process(), 0);
  ASSERT_TRUE(recorder_.wait_for_end());
  EXPECT_TRUE(recorder_.errors().empty());
  EXPECT_TRUE(testfiles::read_file(root() + "slow.bin") == content);
}

TEST_F(Lifecycle, StopEndsTheDownloadQuietly) {
  serve("big.bin", "", testfiles::random_bytes(kThreeChunks, 13));
  recorder_.set_progress_hook([&](const ProgressCall&) { EXPECT_EQ(download_->stop_file_download_process(), 0); });
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(recorder_.wait_for_progress(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(recorder_.progress().size(), 1u);
  EXPECT_TRUE(recorder_.errors().empty());
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(download_->pause_file_download_process(), -1);
  EXPECT_NE(::fcntl(last_socket(), F_GETFD), -1);  // open until release
}

// Release while the reactor thread is busy with the connection: reading, waiting
// or writing files. Nothing may run into the freed object.
TEST_F(Lifecycle, ReleaseDuringATransfer) {
  at_moments_of_a_transfer(14, [](file_download* download, int socket, DownloadRecorder&) {
    const ino_t before = identity_of(socket);
    download->release();
    EXPECT_NE(identity_of(socket), before);  // the socket went with it
  });
}

// stop() on the caller's thread while the reactor thread reads, writes and
// reports: once it returns, nothing more is reported and nothing more is asked;
// the socket stays open until release.
TEST_F(Lifecycle, StopFromTheCallersThreadDuringATransfer) {
  at_moments_of_a_transfer(16, [this](file_download* download, int socket, DownloadRecorder& recorder) {
    ASSERT_EQ(download->stop_file_download_process(), 0);
    const std::size_t progress = recorder.progress().size(), errors = recorder.errors().size();
    const std::size_t requests = server_.requests().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(recorder.progress().size(), progress);
    EXPECT_EQ(recorder.errors().size(), errors);
    EXPECT_EQ(errors, 0u);
    EXPECT_LE(server_.requests().size(), requests + 1);  // one may have been on its way
    EXPECT_EQ(download->pause_file_download_process(), -1);
    const ino_t before = identity_of(socket);
    EXPECT_NE(before, 0u);
    download->release();
    EXPECT_NE(identity_of(socket), before);
  });
}

// Ways a download ends with an error: by the server's answer (changed so) or by
// the CRC listed for the file (flipped so).
struct Ending {
  const char* what;
  int code;
  std::function<void(FakeAnswer&)> change;
  unsigned int crc_flip;
};

std::vector<Ending> endings() {
  return {
      {"refused answer", GRABKIT_ERR_HTTP_ANSWER,
       [](FakeAnswer& a) { a.bytes = httptest::http_answer("HTTP/1.1 404 Not Found", {}, ""); }, 0},
      {"peer gone", GRABKIT_ERR_CONN_RESET, [](FakeAnswer& a) { a.cut_after = 30; }, 0},
      {"wrong CRC, socket left open", GRABKIT_ERR_CRC, [](FakeAnswer&) {}, 1},
  };
}

// release() while the error callback runs on the reactor thread: it waits for the
// callback to return, and the socket is closed, whichever side closes it.
TEST_F(Lifecycle, ReleaseWaitsForAnErrorCallbackInFlight) {
  const std::vector<Ending> cases = endings();
  for (const auto& c : cases) {
    FileList files;
    const std::string pack = testfiles::gzip_member(c.what);
    server_.add_file("/pack/case.rar", pack);
    files.add("case.txt", "", "pack", "case.rar", static_cast<int>(pack.size()), testfiles::crc32_of(c.what) ^ c.crc_flip);
    // A copy of the case: a late request may come after the cases are gone.
    server_.set_script([this, c](const SeenRequest& request, int) {
      FakeAnswer answer = server_.static_answer(request);
      c.change(answer);
      return answer;
    });
    std::promise<void> entered;
    std::atomic<bool> returned{false};
    DownloadRecorder recorder;
    recorder.set_error_hook([&](const ErrorCall&) {
      entered.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // release() comes meanwhile
      returned = true;
    });
    file_download* download = new_file_download();
    int socket = httptest::connect_loopback(server_.port());
    ASSERT_EQ(start_on(download, &socket, files, root(), recorder), 0);
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.what;
    download->release();
    EXPECT_TRUE(returned) << c.what;
    ASSERT_EQ(recorder.errors().size(), 1u) << c.what;
    EXPECT_EQ(recorder.errors()[0].code, c.code) << c.what;
    EXPECT_EQ(::fcntl(socket, F_GETFD), -1) << c.what;
  }
}

// The error callback starts the same object again on a new socket (only
// release is barred inside a callback): whatever ended the first download, the
// second keeps its socket and its watching, and completes.
TEST_F(Lifecycle, AnErrorCallbackMayStartTheSameObjectAgain) {
  const std::string bad_content = testfiles::random_bytes(1500000, 17);
  const std::string bad = testfiles::gzip_member(bad_content);
  const std::string good = "started again from the error callback";
  server_.add_file("/pack/bad.rar", bad);
  serve("good.txt", "", good);
  std::vector<Ending> cases = endings();
  const auto stall = [](FakeAnswer& a) {
    a.cut_after = 300000;
    a.stall = true;
  };
  cases.push_back({"stalled server", GRABKIT_ERR_CONN_RESET, stall, 0});
  const std::string idle_ms = std::to_string(testwait::Scaled(std::chrono::milliseconds(300)).count());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileList files;
    files.add("bad.bin", "", "pack", "bad.rar", static_cast<int>(bad.size()),
              testfiles::crc32_of(bad_content) ^ c.crc_flip);
    // A copy of the case: a late request may come after the cases are gone.
    server_.set_script([this, c](const SeenRequest& request, int) {
      FakeAnswer answer = server_.static_answer(request);
      if (request.target == "/pack/bad.rar") c.change(answer);
      return answer;
    });
    // Only the stalled server waits out a shortened idle time (not the second download).
    if (&c == &cases.back()) ::setenv("GRABKIT_IDLE_TIMEOUT_MS", idle_ms.c_str(), 1);
    DownloadRecorder first, second;
    file_download* download = new_file_download();
    first.set_error_hook([&](const ErrorCall&) {
      ::unsetenv("GRABKIT_IDLE_TIMEOUT_MS");
      int again = httptest::connect_loopback(server_.port());
      EXPECT_EQ(start_on(download, &again, files_, root(), second), 0);
    });
    int socket = httptest::connect_loopback(server_.port());
    ASSERT_EQ(start_on(download, &socket, files, root(), first), 0);
    ASSERT_TRUE(first.wait_for_end());
    ::unsetenv("GRABKIT_IDLE_TIMEOUT_MS");
    ASSERT_EQ(first.errors().size(), 1u);
    EXPECT_EQ(first.errors()[0].code, c.code);
    ASSERT_TRUE(second.wait_for_end());
    for (const ErrorCall& e : second.errors()) ADD_FAILURE() << "the second download failed with " << e.code;
    EXPECT_EQ(testfiles::read_file(root() + "good.txt"), good);
    download->release();
    for (const char* name : {"good.txt", "bad.bin"}) ::unlink((root() + name).c_str());  // fetched again next time
  }
}

TEST_F(Lifecycle, RestartOnTheSameObjectAfterAFailure) {
  serve("again.txt", "", "second time lucky");
  server_.set_script([this](const SeenRequest& request, int index) {
    FakeAnswer answer = server_.static_answer(request);
    if (index == 0) answer.cut_after = 40;
    return answer;
  });
  run();
  ASSERT_EQ(recorder_.errors().size(), 1u);
  EXPECT_EQ(recorder_.errors()[0].code, GRABKIT_ERR_CONN_RESET);

  DownloadRecorder recorder;
  int socket = httptest::connect_loopback(server_.port());
  ASSERT_EQ(start_on(download_, &socket, files_, root(), recorder), 0);
  ASSERT_TRUE(recorder.wait_for_end());
  EXPECT_TRUE(recorder.errors().empty());
  EXPECT_EQ(testfiles::read_file(root() + "again.txt"), "second time lucky");
}

TEST_F(Lifecycle, RefusesBadArgumentsAndLeavesTheSocketAlone) {
  serve("a.txt", "", "a");
  file_info& b = serve("b.txt", "", "b");
  int socket = httptest::connect_loopback(server_.port());
  int invalid = -5;
  const std::string root_path = root();
  const char* r = root_path.c_str();
  auto start_with = [&](const std::string& ip, int port, int* sock, file_info** files, int count, const char* path) {
    return download_->start_file_download_process(ip, port, sock, files, count, path, &DownloadRecorder::on_progress,
                                                  &DownloadRecorder::on_error, &recorder_);
  };
  EXPECT_EQ(start_with("127.0.0.1", 0, &socket, files_.records(), 2, r), -1);
  EXPECT_EQ(start_with("127.0.0.1", -1, &socket, files_.records(), 2, r), -1);
  EXPECT_EQ(start_with("127.0.0.1", 80, nullptr, files_.records(), 2, r), -1);
  EXPECT_EQ(start_with("127.0.0.1", 80, &invalid, files_.records(), 2, r), -1);
  EXPECT_EQ(start_with("127.0.0.1", 80, &socket, nullptr, 2, r), -1);
  EXPECT_EQ(start_with("127.0.0.1", 80, &socket, files_.records(), 0, r), -1);
  EXPECT_EQ(start_with("127.0.0.1", 80, &socket, files_.records(), 2, nullptr), -1);
  EXPECT_EQ(start_with("127.0.0.1\r\nX-Injected: 1", 80, &socket, files_.records(), 2, r), -1);
  EXPECT_EQ(start_with("", 80, &socket, files_.records(), 2, r), -1);

  b.size = -1;
  EXPECT_EQ(start_with("127.0.0.1", 80, &socket, files_.records(), 2, r), -1);
  b.size = INT_MAX;  // the sum no longer fits the callbacks' int
  EXPECT_EQ(start_with("127.0.0.1", 80, &socket, files_.records(), 2, r), -1);
  char* name = b.name;
  b.size = 1;
  b.name = nullptr;
  EXPECT_EQ(start_with("127.0.0.1", 80, &socket, files_.records(), 2, r), -1);
  b.name = name;

  EXPECT_NE(::fcntl(socket, F_GETFD), -1);
  EXPECT_TRUE(recorder_.progress().empty());
  EXPECT_TRUE(recorder_.errors().empty());
  EXPECT_EQ(download_->pause_file_download_process(), -1);
  ::close(socket);
}

// Runs in a child whose file-size limit stops the second chunk half-way.
TEST_F(Lifecycle, DISABLED_FileSizeLimitChild) {
  serve("big.bin", "", testfiles::random_bytes(kThreeChunks, 15));
  run();
  ASSERT_EQ(recorder_.errors().size(), 1u);
  EXPECT_EQ(recorder_.errors()[0].code, GRABKIT_ERR_DISK_FULL);
  EXPECT_EQ(recorder_.errors()[0].text, gbk("文件写入失败，磁盘已满"));
}

TEST(DiskFull, ShortWriteIsReported) {
  const ChildOutcome child = run_test_in_child("Lifecycle.DISABLED_FileSizeLimitChild", {}, [] {
    const rlimit limit{1500000, 1500000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.status, 0);
}

}  // namespace
}  // namespace gktest
