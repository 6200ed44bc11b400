// Downloads that succeed: ranges on one kept-alive connection, sets of files,
// files already present, progress reports, the download socket's options, a server
// that ignores Range; and
// present files fetched again when the decompression helper is missing.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ChildProcess.h"
#include "DownloadFixture.h"
#include "lx_common_z.h"

namespace gktest {
namespace {

using Download = DownloadFixture;

std::vector<std::string> ranges_asked(const httptest::FakeHttpServer& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests()) out.push_back(r.target + " " + r.header("Range"));
  return out;
}

TEST_F(Download, FetchesALargeFileInChunksOnOneConnection) {
  const std::string content = testfiles::random_bytes(2500000, 1);
  serve("big.bin", "", content);
  const int size = static_cast<int>(packed("big.bin").size());
  ASSERT_GT(size, 2048000);
  ASSERT_LT(size, 3072000);
  run();

  EXPECT_TRUE(recorder_.errors().empty());
  EXPECT_TRUE(testfiles::read_file(root() + "big.bin") == content);
  EXPECT_TRUE(testfiles::exists(root() + "big.bin.rar"));
  EXPECT_FALSE(testfiles::exists(root() + "big.bin.rar.tmp"));
  EXPECT_EQ(ranges_asked(server_),
            (std::vector<std::string>{"/pack/big.bin.rar bytes=0-1023999", "/pack/big.bin.rar bytes=1024000-2047999",
                                      "/pack/big.bin.rar bytes=2048000-" + std::to_string(size - 1)}));
  EXPECT_EQ(server_.connection_count(), 1);
  for (const auto& r : server_.requests()) {
    EXPECT_EQ(r.header("Host"), "127.0.0.1:" + std::to_string(server_.port()));
    EXPECT_EQ(r.header("Connection"), "Keep-Alive");
  }

  const auto calls = recorder_.progress();
  ASSERT_EQ(calls.size(), 3u);
  const int received[] = {1024000, 2048000, 0};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].name, "big.bin");
    EXPECT_EQ(calls[i].local_dir, root());
    EXPECT_EQ(calls[i].index, 0);
    EXPECT_EQ(calls[i].count, 1);
    EXPECT_EQ(calls[i].file_received, received[i]);
    EXPECT_EQ(calls[i].file_size, size);
    EXPECT_EQ(calls[i].total_size, size);
    EXPECT_NE(calls[i].thread, std::this_thread::get_id());
  }
  EXPECT_EQ(calls[0].total_received, 1024000);
  EXPECT_EQ(calls[2].total_received, size);
}

// The socket the download takes over sends without Nagle's delay, and after
// every read it asks for quick ACKs again (which Linux drops by itself): seen
// from each progress call, which runs right after the last read of an answer.
TEST_F(Download, TheSocketSendsAtOnceAndAcknowledgesEveryAnswerAtOnce) {
  serve("big.bin", "", testfiles::random_bytes(2500000, 5));
  std::vector<int> quick_acks;  // reactor thread, until the end
  recorder_.set_progress_hook([&](const ProgressCall&) {
    int on = -1;
    socklen_t length = sizeof on;
    ::getsockopt(last_socket(), IPPROTO_TCP, TCP_QUICKACK, &on, &length);
    quick_acks.push_back(on);
  });
  run();
  EXPECT_TRUE(recorder_.errors().empty());
  EXPECT_EQ(quick_acks, (std::vector<int>{1, 1, 1}));
  int no_delay = -1;
  socklen_t length = sizeof no_delay;
  ASSERT_EQ(::getsockopt(last_socket(), IPPROTO_TCP, TCP_NODELAY, &no_delay, &length), 0);
  EXPECT_EQ(no_delay, 1);
}

// A server that ignores Range (a plain static server, a cache that strips the
// header) answers every request with the whole file: a file of several chunks
// comes in that one answer, written and reported a chunk at a time as it
// arrives, and the next file follows on the same connection.
TEST_F(Download, TakesAFileOfAnySizeInOneAnswerFromAServerThatIgnoresRange) {
  const std::string content = testfiles::random_bytes(3000000, 2);
  serve("big.bin", "", content);
  serve("small.txt", "sub/", "small after big");
  const int size = static_cast<int>(packed("big.bin").size());
  ASSERT_GT(size, 2048000);
  server_.set_script([this](const httptest::SeenRequest& request, int) {
    httptest::FakeAnswer answer = server_.whole_file_answer(request);
    answer.piece = 100000;  // as a network brings it: never a chunk at once
    return answer;
  });
  run();

  ASSERT_TRUE(recorder_.errors().empty()) << recorder_.errors()[0].code;
  EXPECT_TRUE(testfiles::read_file(root() + "big.bin") == content);
  EXPECT_EQ(testfiles::read_file(root() + "sub/small.txt"), "small after big");
  EXPECT_FALSE(testfiles::exists(root() + "big.bin.rar.tmp"));
  EXPECT_EQ(ranges_asked(server_), (std::vector<std::string>{
                                       "/pack/big.bin.rar bytes=0-1023999",
                                       "/pack/small.txt.rar bytes=0-" + std::to_string(files_.records()[1]->size - 1)}));
  EXPECT_EQ(server_.connection_count(), 1);

  const auto calls = recorder_.progress();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].name, "big.bin");
  EXPECT_EQ(calls[0].file_received, 1024000);
  EXPECT_EQ(calls[0].total_received, 1024000);
  EXPECT_EQ(calls[1].file_received, 2048000);
  EXPECT_EQ(calls[2].name, "small.txt");  // big.bin is in place
  EXPECT_EQ(calls[2].file_received, 0);
  EXPECT_EQ(calls[2].total_received, size);
  EXPECT_EQ(calls[3].total_received, calls[3].total_size);
}

TEST_F(Download, FetchesEveryFileOfASetInTurn) {
  serve("a.txt", "", "alpha alpha alpha");
  serve("b.txt", "x/y/", "bravo");
  serve("c.txt", "x\\z\\", "charlie charlie");
  run();

  EXPECT_TRUE(recorder_.errors().empty());
  EXPECT_EQ(testfiles::read_file(root() + "a.txt"), "alpha alpha alpha");
  EXPECT_EQ(testfiles::read_file(root() + "x/y/b.txt"), "bravo");
  EXPECT_EQ(testfiles::read_file(root() + "x/z/c.txt"), "charlie charlie");
  EXPECT_EQ(server_.connection_count(), 1);

  const int a = files_.records()[0]->size, b = files_.records()[1]->size, c = files_.records()[2]->size;
  const auto calls = recorder_.progress();
  ASSERT_EQ(calls.size(), 3u);
  // After each file: the next file's name, with the finished file's directory.
  EXPECT_EQ(calls[0].name, "b.txt");
  EXPECT_EQ(calls[0].local_dir, root());
  EXPECT_EQ(calls[0].index, 1);
  EXPECT_EQ(calls[0].file_received, 0);
  EXPECT_EQ(calls[0].file_size, b);
  EXPECT_EQ(calls[0].total_received, a);
  EXPECT_EQ(calls[1].name, "c.txt");
  EXPECT_EQ(calls[1].local_dir, root() + "x/y/");
  EXPECT_EQ(calls[1].total_received, a + b);
  EXPECT_EQ(calls[2].name, "c.txt");
  EXPECT_EQ(calls[2].local_dir, root() + "x/z/");
  EXPECT_EQ(calls[2].index, 2);
  EXPECT_EQ(calls[2].file_size, c);
  EXPECT_EQ(calls[2].total_received, a + b + c);
  EXPECT_EQ(calls[2].total_size, a + b + c);
}

// The folder is made for every answer, not once: one removed between two files
// (after the first one's progress call, before the second's request) is made again.
TEST_F(Download, MakesAFolderRemovedMidDownloadAgain) {
  serve("a.txt", "x/y/", "alpha");
  serve("b.txt", "x/y/", "bravo");
  bool removed = false;
  recorder_.set_progress_hook([&](const ProgressCall&) {
    if (!removed) std::filesystem::remove_all(root() + "x");
    removed = true;
  });
  run();

  EXPECT_TRUE(recorder_.errors().empty());
  EXPECT_EQ(testfiles::read_file(root() + "x/y/b.txt"), "bravo");
  EXPECT_FALSE(testfiles::exists(root() + "x/y/a.txt"));
}

TEST_F(Download, SkipsPresentFilesButFetchesTheFileListAndDeletesLeftovers) {
  serve("Updater.xml", "", "<list/>");
  serve("ok.dat", "", "unchanged");
  serve("stale.dat", "", "new content");
  serve("left.dat", "", "whole again");
  testfiles::write_file(root() + "Updater.xml", "<list/>");  // right CRC, fetched anyway
  testfiles::write_file(root() + "ok.dat", "unchanged");
  testfiles::write_file(root() + "stale.dat", "old content");
  testfiles::write_file(root() + "left.dat.rar.tmp", "partial junk that must not be appended to");
  testfiles::write_file(root() + "left.dat.rar", "old pack");
  run();

  EXPECT_TRUE(recorder_.errors().empty());
  EXPECT_EQ(testfiles::read_file(root() + "stale.dat"), "new content");
  EXPECT_EQ(testfiles::read_file(root() + "left.dat"), "whole again");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/pack/Updater.xml.rar");
  EXPECT_EQ(requests[1].target, "/pack/stale.dat.rar");
  EXPECT_EQ(requests[2].target, "/pack/left.dat.rar");
  for (const auto& r : requests) EXPECT_EQ(r.header("Range").rfind("bytes=0-", 0), 0u);

  int total = 0;
  for (int i = 0; i < files_.count(); ++i) total += files_.records()[i]->size;
  const auto calls = recorder_.progress();
  ASSERT_EQ(calls.size(), 3u);
  // The present file counts as received as soon as it is passed over.
  EXPECT_EQ(calls[0].name, "stale.dat");
  EXPECT_EQ(calls[0].total_received, files_.records()[0]->size + files_.records()[1]->size);
  EXPECT_EQ(calls[2].total_received, total);
  EXPECT_EQ(calls[2].total_size, total);
}

// The folder (without its '/') of the grabkit this process loaded.
std::string grabkit_folder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&new_file_download), &info) == 0 || info.dli_fname == nullptr) return "";
  return std::filesystem::path(info.dli_fname).parent_path().string();
}

// Child: a copy of grabkit in a folder without the helper library, so no CRC
// can be computed and nothing can be unpacked.
TEST_F(Download, DISABLED_HelperMissingChild) {
  ASSERT_FALSE(testfiles::exists(grabkit_folder() + "/" LX_COMMON_Z_FILE_NAME)) << grabkit_folder();
  serve("first.dat", "", "first file");
  serve("second.dat", "", "second file");
  testfiles::write_file(root() + "first.dat", "first file");  // the right CRC, if one could be computed
  testfiles::write_file(root() + "second.dat", "second file");
  run();

  const auto errors = recorder_.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, GRABKIT_ERR_DECOMPRESS);
  EXPECT_TRUE(recorder_.progress().empty());
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/pack/first.dat.rar");
  EXPECT_EQ(testfiles::read_file(root() + "first.dat.rar"), packed("first.dat"));
  EXPECT_FALSE(testfiles::exists(root() + "first.dat"));
}

TEST(HelperLibrary, MissingFetchesEveryFileAgainAndTheFirstFailsToUnpack) {
  testfiles::TempDir lonely;
  const std::string library = grabkit_folder() + "/libgrabkit.so";
  std::filesystem::copy_file(library, lonely.file("libgrabkit.so"));
  // Searched before the test's own run path.
  const char* path = std::getenv("LD_LIBRARY_PATH");
  const std::string search = lonely.path() + (path != nullptr && *path != '\0' ? std::string(":") + path : "");
  const ChildOutcome child =
      run_test_in_child("Download.DISABLED_HelperMissingChild", {"LD_LIBRARY_PATH=" + search}, nullptr, 120000);
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.status, 0);
}

TEST_F(Download, EveryFilePresentReportsOnceOnTheCallersThread) {
  serve("one.dat", "", "first");
  serve("two.dat", "sub/", "second");
  testfiles::make_dirs(root() + "sub");
  testfiles::write_file(root() + "one.dat", "first");
  testfiles::write_file(root() + "sub/two.dat", "second");
  ASSERT_EQ(start(), 0);

  const auto calls = recorder_.progress();  // already there when start returns
  ASSERT_EQ(calls.size(), 1u);
  const int one = files_.records()[0]->size, two = files_.records()[1]->size;
  EXPECT_EQ(calls[0].name, "two.dat");
  EXPECT_EQ(calls[0].local_dir, "");
  EXPECT_EQ(calls[0].index, 1);
  EXPECT_EQ(calls[0].file_received, two);
  EXPECT_EQ(calls[0].file_size, two);
  EXPECT_EQ(calls[0].total_received, one + two);
  EXPECT_EQ(calls[0].total_size, one + two);
  EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(download_->pause_file_download_process(), -1);

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(recorder_.progress().size(), 1u);
}

TEST_F(Download, AcceptsAnswersInTinyPiecesAndWholeFileAnswers) {
  serve("small.txt", "", std::string(3000, 's'));
  serve("whole.txt", "", "whole file at once");
  serve("empty.txt", "", "");
  server_.set_script([this](const httptest::SeenRequest& request, int index) {
    httptest::FakeAnswer answer = server_.static_answer(request);
    if (index == 0) answer.piece = 1;
    if (index == 1) {  // a server that ignores the range of a request for the whole file
      answer.bytes = httptest::http_answer("HTTP/1.1 200 OK", {}, packed("whole.txt"));
    }
    return answer;
  });
  run();
  EXPECT_TRUE(recorder_.errors().empty());
  EXPECT_EQ(testfiles::read_file(root() + "small.txt"), std::string(3000, 's'));
  EXPECT_EQ(testfiles::read_file(root() + "whole.txt"), "whole file at once");
  EXPECT_TRUE(testfiles::exists(root() + "empty.txt"));
  EXPECT_EQ(testfiles::read_file(root() + "empty.txt"), "");
}

TEST_F(Download, ServesNamesThatNeedPercentEncoding) {
  serve("a b-1.txt", "", "spaced", "pack/full");
  run();
  EXPECT_TRUE(recorder_.errors().empty());
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "/pack/full/a%20b%2D1.txt.rar");
  EXPECT_EQ(testfiles::read_file(root() + "a b-1.txt"), "spaced");
}

TEST_F(Download, OneObjectServesOneDownloadAfterAnother) {
  serve("first.txt", "", "first run");
  run();
  ASSERT_TRUE(recorder_.errors().empty());
  ASSERT_EQ(recorder_.progress().size(), 1u);

  FileList second;
  const std::string pack = testfiles::gzip_member("second run");
  server_.add_file("/pack/second.txt.rar", pack);
  second.add("second.txt", "", "pack", "second.txt.rar", static_cast<int>(pack.size()), testfiles::crc32_of("second run"));
  DownloadRecorder recorder;
  int socket = httptest::connect_loopback(server_.port());
  ASSERT_EQ(start_on(download_, &socket, second, root(), recorder), 0);
  ASSERT_TRUE(recorder.wait_for_end());
  EXPECT_TRUE(recorder.errors().empty());
  EXPECT_EQ(testfiles::read_file(root() + "second.txt"), "second run");
  EXPECT_EQ(server_.connection_count(), 2);
  EXPECT_EQ(recorder_.progress().size(), 1u);  // nothing more for the first download
}

}  // namespace
}  // namespace gktest
