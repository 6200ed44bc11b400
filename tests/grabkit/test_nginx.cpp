// Smoke tests against a real nginx on loopback: ranges, keep-alive, and a server
// that closes kept-alive connections early.
#include <gtest/gtest.h>

#include <set>

#include "DownloadRecorder.h"
#include "FakeHttpServer.h"
#include "FileList.h"
#include "NginxServer.h"
#include "TempFiles.h"
#include "http_download_impl.h"

namespace gktest {
namespace {

class Nginx : public ::testing::Test {
 protected:
  // nginx serves from www/, and the download writes into an empty root/. The destructor releases
  // the object made by new_file_download.
  Nginx() { testfiles::make_dirs(www()); testfiles::make_dirs(root()); }
  ~Nginx() override { download_->release(); }

  std::string www() const { return dir_.file("www/"); }
  const std::string& root() const { return root_; }

  void add(const std::string& name, const std::string& content) {
    // Each file is stored gzip-compressed as pack/<name>.rar and listed with its packed size but
    // the CRC32 of its uncompressed content.
    const std::string pack = testfiles::gzip_member(content);
    testfiles::make_dirs(www() + "pack");
    testfiles::write_file(www() + "pack/" + name + ".rar", pack);
    files_.add(name, "", "pack", name + ".rar", static_cast<int>(pack.size()), testfiles::crc32_of(content));
  }

  // Starts nginx and opens one loopback connection, whose socket is handed to the download, then
  // blocks until the recorder sees the end. keepalive_requests caps requests per connection, and
  // ignore_range makes nginx answer ranged requests in full.
  void run(int keepalive_requests = 1000, bool ignore_range = false) {
    httptest::NginxServer::Options options;
    options.root = www();
    options.keepalive_requests = keepalive_requests;
    options.ignore_range = ignore_range;
    nginx_ = std::make_unique<httptest::NginxServer>(dir_.path(), options);
    ASSERT_TRUE(nginx_->running()) << nginx_->error_log();
    int socket = httptest::connect_loopback(nginx_->port());
    ASSERT_GE(socket, 0);
    ASSERT_EQ(download_->start_file_download_process("127.0.0.1", nginx_->port(), &socket, files_.records(),
                                                     files_.count(), root().c_str(), &DownloadRecorder::on_progress,
                                                     &DownloadRecorder::on_error, &recorder_),
              0);
    ASSERT_TRUE(recorder_.wait_for_end());
  }

  testfiles::TempDir dir_;
  // root_ is built from dir_, so it must stay declared after dir_; members initialise in
  // declaration order.
  const std::string root_ = dir_.file("root/");
  FileList files_;
  DownloadRecorder recorder_;
  file_download* download_ = new_file_download();
  std::unique_ptr<httptest::NginxServer> nginx_;
};

// The big pack goes in ranges of 1024000 bytes and each small file in one range, so 3 + 5 = 8
// requests arrive, all answered 206 on a single connection.
TEST_F(Nginx, ManyFilesInRangesOnOneConnection) {
  const std::string big = testfiles::random_bytes(2500000, 21);
  add("big.bin", big);
  for (int i = 0; i < 5; ++i) add("f" + std::to_string(i) + ".txt", "small file " + std::to_string(i));
  run();
  ASSERT_TRUE(recorder_.errors().empty()) << recorder_.errors()[0].code;
  EXPECT_TRUE(testfiles::read_file(root() + "big.bin") == big);
  EXPECT_EQ(testfiles::read_file(root() + "f4.txt"), "small file 4");

  const auto accesses = nginx_->accesses();
  ASSERT_EQ(accesses.size(), 8u);
  std::set<long> connections;
  for (const auto& a : accesses) {
    connections.insert(a.connection);
    EXPECT_EQ(a.status, 206) << a.request;
  }
  EXPECT_EQ(connections.size(), 1u);
  // Range ends come from the packed size in the file list, not from the 2500000 raw bytes, because
  // the gzip member is what gets downloaded.
  const int big_size = files_.records()[0]->size;
  EXPECT_EQ(accesses[0].range, "bytes=0-1023999");
  EXPECT_EQ(accesses[1].range, "bytes=1024000-2047999");
  EXPECT_EQ(accesses[2].range, "bytes=2048000-" + std::to_string(big_size - 1));
  EXPECT_EQ(accesses[3].request, "GET /pack/f0.txt.rar HTTP/1.1");
  EXPECT_EQ(accesses[3].range, "bytes=0-" + std::to_string(files_.records()[1]->size - 1));
}

// nginx with "max_ranges 0" answers a ranged request with 200 and the whole file.
TEST_F(Nginx, ServerThatIgnoresRangeSendsEachFileInOneAnswer) {
  // After a 200 carrying the whole pack, no further range of it is requested. Only one request per
  // file arrives, both on the same connection.
  const std::string big = testfiles::random_bytes(3000000, 23);
  add("big.bin", big);
  add("small.txt", "small after big");
  run(1000, true);
  ASSERT_TRUE(recorder_.errors().empty()) << recorder_.errors()[0].code;
  EXPECT_TRUE(testfiles::read_file(root() + "big.bin") == big);
  EXPECT_EQ(testfiles::read_file(root() + "small.txt"), "small after big");

  const auto accesses = nginx_->accesses();
  ASSERT_EQ(accesses.size(), 2u);
  EXPECT_EQ(accesses[0].range, "bytes=0-1023999");
  EXPECT_EQ(accesses[0].connection, accesses[1].connection);
  for (const auto& a : accesses) EXPECT_EQ(a.status, 200) << a.request;
}

TEST_F(Nginx, ServerClosingAKeptAliveConnectionIsAReset) {
  add("big.bin", testfiles::random_bytes(2500000, 22));
  // With two requests allowed per connection, nginx closes after the second range. The download
  // reports one GRABKIT_ERR_CONN_RESET, and no third request reaches the server.
  run(2);
  ASSERT_EQ(recorder_.errors().size(), 1u);
  EXPECT_EQ(recorder_.errors()[0].code, GRABKIT_ERR_CONN_RESET);
  EXPECT_EQ(nginx_->accesses().size(), 2u);
}

}  // namespace
}  // namespace gktest
