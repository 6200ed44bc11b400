/*
 * Starts one real proxy on a loopback port. It writes the proxy's configuration into the test's
 * folder and hands the command line to LoopbackDaemon. Every start picks a fresh free port first,
 * and the constructor tries up to five starts, stopping at the first that succeeds.
 */
#include "ProxyDaemon.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Loopback.h"

namespace proxytest {

ProxyDaemon::ProxyDaemon(Kind kind, const std::string& work_dir, const std::string& user,
                         const std::string& password)
    : dir_(work_dir) {
  for (int attempt = 0; attempt < 5 && !start(kind, user, password); ++attempt) {
  }
}

bool ProxyDaemon::start(Kind kind, const std::string& user, const std::string& password) {
  port_ = httptest::free_loopback_port();
  const std::string port = std::to_string(port_);
  switch (kind) {
    case Kind::Tinyproxy: {
      const std::string conf = dir_ + "/tinyproxy.conf";
      log_path_ = dir_ + "/tinyproxy.log";
      std::ofstream out(conf);
      out << "Port " << port << "\nListen 127.0.0.1\nPidFile \"" << dir_ << "/tinyproxy.pid\"\nLogFile \""
          << log_path_ << "\"\nLogLevel Info\nMaxClients 16\nTimeout 60\n";
      if (!user.empty()) out << "BasicAuth " << user << " " << password << "\n";
      out.close();
      return daemon_.start({"/usr/bin/tinyproxy", "-d", "-c", conf}, port_);
    }
    case Kind::Dante: {
      const std::string conf = dir_ + "/danted.conf";
      log_path_ = dir_ + "/danted.log";
      std::ofstream out(conf);
      out << "logoutput: " << log_path_ << "\ninternal: 127.0.0.1 port = " << port
          << "\nexternal: lo\nsocksmethod: none\nclientmethod: none\n";
      // The privileged and unprivileged users are named only when the test runs as root.
      if (::geteuid() == 0) out << "user.privileged: root\nuser.unprivileged: nobody\n";
      out << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
          << "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect udpassociate udpreply }\n";
      out.close();
      return daemon_.start({"/usr/sbin/danted", "-f", conf, "-p", dir_ + "/danted.pid"}, port_);
    }
    case Kind::Microsocks: {
      log_path_ = dir_ + "/microsocks.log";
      // microsocks has no configuration file: its options go on the command line, and its log path
      // goes to daemon_.start.
      std::vector<std::string> argv = {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", port};
      if (!user.empty()) argv.insert(argv.end(), {"-u", user, "-P", password});
      return daemon_.start(argv, port_, log_path_);
    }
  }
  return false;
}

std::string ProxyDaemon::log() const {
  // The path is empty before any start. If the file cannot be read, the copy from its stream adds
  // nothing, so the result is empty too.
  if (log_path_.empty()) return std::string();
  std::ifstream in(log_path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace proxytest
