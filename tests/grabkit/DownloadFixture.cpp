/*
 * Wires a download under test to the fake HTTP server. serve() gzips content, publishes it as a
 * .rar path, and adds a record whose size is the packed length and whose CRC is that of the
 * unpacked text. start() connects a loopback socket and hands it, the records, the root and the
 * recorder to the library. run() waits on the recorder.
 */
#include "DownloadFixture.h"

#include "PollUntil.h"

#include <fcntl.h>
#include <iconv.h>

#include <chrono>
#include <thread>

#include <stdexcept>

namespace gktest {

// root_ is already built from root_dir_ by the member initialisers, so the directory can be
// created here.
DownloadFixture::DownloadFixture() : download_(new_file_download()) { testfiles::make_dirs(root()); }

DownloadFixture::~DownloadFixture() {
  if (download_ != nullptr) download_->release();
}

file_info& DownloadFixture::serve(const std::string& name, const std::string& local_path, const std::string& content,
                                  const std::string& server_path) {
  // The served bytes are a gzip member, even though the path ends in .rar.
  const std::string pack = testfiles::gzip_member(content);
  server_.add_file("/" + server_path + "/" + name + ".rar", pack);
  packs_.emplace_back(name, pack);
  return files_.add(name, local_path, server_path, name + ".rar", static_cast<int>(pack.size()),
                    testfiles::crc32_of(content));
}

const std::string& DownloadFixture::packed(const std::string& name) const {
  for (const auto& p : packs_) {
    if (p.first == name) return p.second;
  }
  // Asking for a name never passed to serve() throws instead of returning a reference.
  throw std::logic_error("not served: " + name);
}

int DownloadFixture::start() {
  // The descriptor is kept so socket_closed_within() can test it later. EXPECT rather than ASSERT
  // lets start continue with -1.
  socket_ = httptest::connect_loopback(server_.port());
  EXPECT_GE(socket_, 0);
  return start_on(download_, &socket_, files_, root_, recorder_);
}

int DownloadFixture::start_on(file_download* download, int* socket, FileList& files, const std::string& root,
                              DownloadRecorder& recorder) {
  return download->start_file_download_process("127.0.0.1", server_.port(), socket, files.records(), files.count(),
                                               root.c_str(), &DownloadRecorder::on_progress,
                                               &DownloadRecorder::on_error, &recorder);
}

bool DownloadFixture::socket_closed_within(int timeout_ms) const {
  // fcntl(F_GETFD) fails once the descriptor is closed. The check runs every 10 ms until the time
  // limit.
  return testwait::PollUntil([this] { return ::fcntl(socket_, F_GETFD) == -1; }, std::chrono::milliseconds(timeout_ms),
                             [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
}

void DownloadFixture::run() {
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(recorder_.wait_for_end());
}

// Each GBK character takes at most two bytes, so twice the UTF-8 size plus 4 is room enough. For
// example, "中" is 3 bytes in, 10 are reserved, and 2 bytes come out.
std::string gbk(const std::string& utf8) {
  iconv_t cd = ::iconv_open("GBK", "UTF-8");
  std::string in = utf8;
  std::string out(in.size() * 2 + 4, '\0');
  char* src = in.data();
  char* dst = out.data();
  std::size_t src_left = in.size(), dst_left = out.size();
  const std::size_t rc = ::iconv(cd, &src, &src_left, &dst, &dst_left);
  ::iconv_close(cd);
  // Any conversion failure, such as an unmappable character, throws.
  if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv");
  // Shrinks the string to the bytes iconv actually wrote.
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace gktest
