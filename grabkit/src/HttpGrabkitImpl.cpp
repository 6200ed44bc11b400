/*
 * Checks a download's arguments and file records, then hands the job to the one HttpDownConn the
 * object keeps. The connection is created on the library's reactor at the first start; on later
 * starts detach() is called on it before the new job is set. Pause, resume and stop go straight to
 * that connection and give -1 before any start.
 */
#include "HttpGrabkitImpl.h"

#include <ace/Log_Msg.h>
#include <ace/Reactor.h>

#include <cstdint>
#include <limits>

#include "GrabkitLog.h"

namespace {

// The Host line takes the address text as it is: no blanks or control bytes.
bool is_plain_host(const std::string& ip) {
  // An empty address is refused: the Host line would have nothing before the port.
  if (ip.empty()) return false;
  for (unsigned char c : ip) {
    // Every byte up to and including a space, and DEL, is refused; bytes above 0x7f pass.
    if (c <= ' ' || c == 0x7f) return false;
  }
  return true;
}

// Every record complete, and the sizes' sum within the callbacks' int.
bool records_are_usable(file_info** files, int count, int* total_size) {
  // The sum is 64-bit so the limit is checked before it could wrap: two files of 2,000,000,000
  // bytes reach 4,000,000,000, above 2,147,483,647, and are refused.
  int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    const file_info* f = files[i];
    if (f == nullptr || f->name == nullptr || f->local_path == nullptr || f->server_path == nullptr ||
        f->server_name == nullptr || f->size < 0) {
      return false;
    }
    total += f->size;
    if (total > std::numeric_limits<int>::max()) return false;
  }
  *total_size = static_cast<int>(total);
  return true;
}

}  // namespace

HttpGrabkitImpl::~HttpGrabkitImpl() {
  if (conn_) conn_->detach();
}

void HttpGrabkitImpl::release() { delete this; }

int HttpGrabkitImpl::start_file_download_process(std::string ip, int port, int* socket_handle,
                                                 file_info** files, int dwNeedUpdate, const char* pStrPath,
                                                 file_download_progress_fn progress,
                                                 file_download_error_fn error, void* user) {
  // Every refusal returns before conn_ is touched, so a download already on the connection goes
  // on.
  if (port <= 0 || socket_handle == nullptr || *socket_handle < 0 || files == nullptr || dwNeedUpdate <= 0 || pStrPath == nullptr) {
    return -1;
  }
  HttpDownConn::Job job;
  if (!records_are_usable(files, dwNeedUpdate, &job.total_size) || !is_plain_host(ip)) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpGrabkitImpl::start_file_download_process> unusable files or address\n"));
    return -1;
  }
  // A reused connection is detached from its earlier job before the new one is set.
  if (conn_) {
    conn_->detach();
  } else {
    conn_.reset(new HttpDownConn(ACE_Reactor::instance()));
  }
  job.files = files;
  job.count = dwNeedUpdate;
  job.root = pStrPath;
  job.ip = std::move(ip);
  job.port = port;
  job.progress = progress;
  job.error = error;
  job.user = user;
  conn_->set_job(std::move(job), *socket_handle);
  // The connection's open() result is the start's result.
  return conn_->open();
}

int HttpGrabkitImpl::pause_file_download_process() { return conn_ ? conn_->pause() : -1; }

int HttpGrabkitImpl::resume_file_download_process() { return conn_ ? conn_->resume() : -1; }

int HttpGrabkitImpl::stop_file_download_process() { return conn_ ? conn_->stop() : -1; }
