// A download against the fake HTTP server: packs served on the server, records for
// them, a scratch download root, and the callbacks recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "DownloadRecorder.h"
#include "FakeHttpServer.h"
#include "FileList.h"
#include "TempFiles.h"
#include "http_download_impl.h"

namespace gktest {

class DownloadFixture : public ::testing::Test {
 protected:
  DownloadFixture();
  ~DownloadFixture() override;

  // Packs `content`, serves it at "/<server_path>/<name>.rar" and lists it.
  file_info& serve(const std::string& name, const std::string& local_path, const std::string& content,
                   const std::string& server_path = "pack");
  // The packed bytes served for a listed file.
  const std::string& packed(const std::string& name) const;

  // Connects a socket to the server and starts the download on it.
  int start();
  // Starts `download` on a socket the test connected, with these records, root
  // (kept alive by the test) and recorder.
  int start_on(file_download* download, int* socket, FileList& files, const std::string& root,
               DownloadRecorder& recorder);
  // start() and a wait for the end: the final progress call or an error.
  void run();

  // True once the library has closed the socket start() handed over; it does so
  // on the reactor thread, right before the error callback.
  bool socket_closed_within(int timeout_ms = 30000) const;

  // The download root; the library keeps the pointer to its text.
  const std::string& root() const { return root_; }
  int last_socket() const { return socket_; }

  testfiles::TempDir root_dir_;
  const std::string root_ = root_dir_.file("root/");
  FileList files_;
  DownloadRecorder recorder_;
  file_download* download_;

 private:
  std::vector<std::pair<std::string, std::string>> packs_;
  int socket_ = -1;

 protected:
  // Last, so that it stops first: its scripts may read the packs and records.
  httptest::FakeHttpServer server_;
};

// The GBK text that goes with an error code, converted from the UTF-8 text.
std::string gbk(const std::string& utf8);

}  // namespace gktest
