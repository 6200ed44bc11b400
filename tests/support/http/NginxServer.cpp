/*
 * Runs a real nginx through a LoopbackDaemon. start() writes nginx.conf into the work folder for a
 * freshly chosen port and runs nginx in the foreground without a master process, so the child is
 * nginx itself and SIGTERM reaches it. accesses() and error_log() read the log files that nginx
 * writes into that folder.
 */
#include "NginxServer.h"

#include "Loopback.h"

#include <fstream>
#include <sstream>

namespace httptest {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

NginxServer::NginxServer(const std::string& work_dir, const Options& options) : dir_(work_dir) {
  // Up to five tries, each with a new port, because the port from free_loopback_port() may be
  // taken before nginx binds it; running() tells whether one try succeeded.
  for (int attempt = 0; attempt < 5 && !start(options); ++attempt) {
  }
}

NginxServer::~NginxServer() = default;

bool NginxServer::start(const Options& options) {
  port_ = free_loopback_port();
  const std::string conf = dir_ + "/nginx.conf";
  {
    std::ofstream out(conf);
    out << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        << "pid " << dir_ << "/nginx.pid;\nerror_log " << dir_ << "/error.log;\n"
        << "events { worker_connections 64; }\nhttp {\n";
    // Every temporary folder nginx uses is placed inside the work folder.
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      out << "  " << kind << "_temp_path " << dir_ << "/" << kind << ";\n";
    }
    if (options.access_log) {
      // Each line holds the connection number, the quoted request line, the quoted Range header
      // and the status; accesses() parses these back.
      out << "  log_format grabkit_test '$connection \"$request\" \"$http_range\" $status';\n"
          << "  access_log " << dir_ << "/access.log grabkit_test;\n";
    } else {
      out << "  access_log off;\n";
    }
    if (options.ignore_range) out << "  max_ranges 0;\n";
    out << "  merge_slashes off;\n";  // paths as sent: a doubled slash is a 404
    out << "  sendfile " << (options.sendfile ? "on" : "off") << ";\n"
        << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << options.root << ";\n"
        << "    keepalive_requests " << options.keepalive_requests << ";\n  }\n}\n";
  }
  const std::string error_log_path = dir_ + "/error.log";
  return daemon_.start({"/usr/sbin/nginx", "-p", dir_, "-c", conf, "-e", error_log_path}, port_);
}

std::vector<NginxServer::Access> NginxServer::accesses() const {
  std::vector<Access> out;
  std::istringstream lines(read_all(dir_ + "/access.log"));
  std::string line;
  while (std::getline(lines, line)) {
    // 12 "GET /a HTTP/1.1" "bytes=0-9" 206
    Access a;
    // The four quotes bound the request and the Range value, and a line with fewer than four is
    // skipped. The connection number is the text before the first quote, which stol reads up to
    // the space.
    const std::size_t q1 = line.find('"');
    const std::size_t q2 = line.find('"', q1 + 1);
    const std::size_t q3 = line.find('"', q2 + 1);
    const std::size_t q4 = line.find('"', q3 + 1);
    if (q4 == std::string::npos) continue;
    a.connection = std::stol(line.substr(0, q1));
    a.request = line.substr(q1 + 1, q2 - q1 - 1);
    a.range = line.substr(q3 + 1, q4 - q3 - 1);
    // The status is read from the text after the fourth quote, and atoi skips its leading space.
    a.status = std::atoi(line.substr(q4 + 1).c_str());
    out.push_back(a);
  }
  return out;
}

std::string NginxServer::error_log() const { return read_all(dir_ + "/error.log"); }

}  // namespace httptest
