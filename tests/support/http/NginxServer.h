// A real nginx on 127.0.0.1 for smoke tests and benchmarks: configuration, logs and pid file in a
// folder of the test's own, run in the foreground as a child process on a free
// port, stopped and waited for by the destructor.
#pragma once

#include <string>
#include <vector>

#include "LoopbackDaemon.h"

namespace httptest {

class NginxServer {
 public:
  struct Options {
    std::string root;            // the folder served at "/"
    int keepalive_requests = 1000;
    bool access_log = true;      // off for benchmarks: no disk work per request
    bool sendfile = false;
    bool ignore_range = false;   // "max_ranges 0": every answer is 200 and the whole file
  };
  // One line of the access log.
  struct Access {
    long connection = 0;         // nginx's connection serial number
    std::string request;         // "GET /path HTTP/1.1"
    std::string range;           // the Range header, "-" when absent
    int status = 0;
  };

  NginxServer(const std::string& work_dir, const Options& options);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool running() const { return daemon_.running(); }
  int port() const { return port_; }
  std::vector<Access> accesses() const;
  std::string error_log() const;

 private:
  bool start(const Options& options);

  std::string dir_;
  LoopbackDaemon daemon_;
  int port_ = 0;
};

}  // namespace httptest
