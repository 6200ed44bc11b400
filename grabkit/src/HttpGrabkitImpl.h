// The file_download object: argument checks, and the one connection it keeps
// from its first start until release().
#pragma once

#include <memory>
#include <string>

#include "HttpDownConn.h"
#include "http_download_impl.h"

class HttpGrabkitImpl final : public file_download {
 public:
  HttpGrabkitImpl() = default;
  ~HttpGrabkitImpl();

  void release() override;
  int start_file_download_process(std::string ip, int port, int* socket_handle, file_info** files,
                                  int dwNeedUpdate, const char* pStrPath,
                                  file_download_progress_fn progress, file_download_error_fn error,
                                  void* user) override;
  int pause_file_download_process() override;
  int resume_file_download_process() override;
  int stop_file_download_process() override;

 private:
  std::unique_ptr<HttpDownConn> conn_;
};
