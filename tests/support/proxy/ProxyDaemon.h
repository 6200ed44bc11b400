// The real proxies for smoke tests, run on 127.0.0.1 with a configuration in a
// folder of the test's own: tinyproxy (HTTP CONNECT, Basic authorisation when a
// user is given), dante-server (SOCKS4, SOCKS5 with UDP ASSOCIATE, no
// authentication) and microsocks (SOCKS5, user name and password when given).
#pragma once

#include <string>

#include "LoopbackDaemon.h"

namespace proxytest {

class ProxyDaemon {
 public:
  enum class Kind { Tinyproxy, Dante, Microsocks };
  ProxyDaemon(Kind kind, const std::string& work_dir, const std::string& user = "",
              const std::string& password = "");
  ProxyDaemon(const ProxyDaemon&) = delete;
  ProxyDaemon& operator=(const ProxyDaemon&) = delete;

  bool running() const { return daemon_.running(); }
  int port() const { return port_; }
  std::string log() const;  // what the proxy logged, for failure messages

 private:
  bool start(Kind kind, const std::string& user, const std::string& password);

  std::string dir_;
  std::string log_path_;
  int port_ = 0;
  httptest::LoopbackDaemon daemon_;
};

}  // namespace proxytest
