/*
 * Runs the fake server's per-connection work. accepted() runs on the acceptor's thread: it counts
 * each connection and either resets it or spawns serve() on a thread of its own. serve() reads
 * request heads, records each under lock_ and wakes waiters on changed_. It then gets the answer
 * from the script copied at that moment or from static_answer(), and send_answer() writes it with
 * the delays, pieces, cuts and stalls the answer asks for. files_, script_, requests_ and
 * connections_ are shared with the test's thread, so each access holds lock_, but scripts and
 * answers run without it.
 */
#include "FakeHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace httptest {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Turns each "%" followed by two hex digits into that byte and keeps everything else as it is,
// including a "%" without two hex digits after it; for example "/a%20b" becomes "/a b".
std::string percent_decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// SO_LINGER on with a zero time makes close() drop unsent data and end the connection with a reset
// rather than a clean close.
void close_with_reset(int fd) {
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd);
}

}  // namespace

// Starts at the first CRLF to skip the request line, then walks the header lines until the empty
// line that ends the head. The first line whose name before ':' matches without regard to case
// wins, and leading spaces of its value are dropped. For "GET /a HTTP/1.1\r\nRange:
// bytes=0-9\r\n\r\n", header("range") gives "bytes=0-9".
std::string SeenRequest::header(const std::string& name) const {
  const std::string wanted = lower(name);
  std::size_t start = text.find("\r\n");
  while (start != std::string::npos && start + 2 < text.size()) {
    const std::size_t line_start = start + 2;
    const std::size_t end = text.find("\r\n", line_start);
    if (end == std::string::npos || end == line_start) break;
    const std::string line = text.substr(line_start, end - line_start);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && lower(line.substr(0, colon)) == wanted) {
      std::size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      return line.substr(v);
    }
    start = end;
  }
  return std::string();
}

std::string http_answer(const std::string& status_line, const std::vector<std::string>& headers,
                        const std::string& body, bool with_length) {
  std::string out = status_line + "\r\n";
  bool has_length = false;
  for (const std::string& h : headers) {
    out += h + "\r\n";
    // The check is made without regard to case and only at the line's start, so a caller's
    // "content-length: 5" keeps the automatic one out.
    if (lower(h).rfind("content-length:", 0) == 0) has_length = true;
  }
  if (with_length && !has_length) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

FakeHttpServer::FakeHttpServer() = default;

// Stopping here, before any member is destroyed, joins the accepting and serving threads, which
// still use files_, requests_ and lock_.
FakeHttpServer::~FakeHttpServer() { acceptor_.stop(); }

void FakeHttpServer::add_file(const std::string& target, std::string content) {
  std::lock_guard<std::mutex> guard(lock_);
  files_[target] = std::move(content);
}

void FakeHttpServer::set_script(Script script) {
  std::lock_guard<std::mutex> guard(lock_);
  script_ = std::move(script);
}

void FakeHttpServer::set_reset_on_accept(bool reset) {
  std::lock_guard<std::mutex> guard(lock_);
  reset_on_accept_ = reset;
}

std::vector<SeenRequest> FakeHttpServer::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

int FakeHttpServer::connection_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return connections_;
}

bool FakeHttpServer::wait_for_requests(std::size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                           [&] { return requests_.size() >= count; });
}

bool FakeHttpServer::find_file(const SeenRequest& request, std::string* content) const {
  std::lock_guard<std::mutex> guard(lock_);
  // Keys are matched against the decoded target, so a file added as "/a b" answers a request for
  // "/a%20b".
  const auto found = files_.find(percent_decode(request.target));
  if (found == files_.end()) return false;
  *content = found->second;
  return true;
}

namespace {

FakeAnswer answer_of(std::string bytes) {
  FakeAnswer answer;
  answer.bytes = std::move(bytes);
  return answer;
}

FakeAnswer not_found() { return answer_of(http_answer("HTTP/1.1 404 Not Found", {}, "<html>not found</html>")); }

FakeAnswer whole_file(const std::string& content) {
  return answer_of(http_answer("HTTP/1.1 200 OK", {"Connection: keep-alive"}, content));
}

}  // namespace

FakeAnswer FakeHttpServer::whole_file_answer(const SeenRequest& request) const {
  std::string content;
  return find_file(request, &content) ? whole_file(content) : not_found();
}

FakeAnswer FakeHttpServer::static_answer(const SeenRequest& request) const {
  std::string content;
  if (!find_file(request, &content)) return not_found();
  const std::string range = request.header("Range");
  // Any Range value not starting with "bytes=", including an absent one, gets a 200 with the whole
  // file.
  if (range.rfind("bytes=", 0) != 0) return whole_file(content);
  const long long size = static_cast<long long>(content.size());
  const std::size_t dash = range.find('-');
  // Example on a 100-byte file: "bytes=0-9" gives first 0 and last 9, so the answer is a 206 of 10
  // bytes with "bytes 0-9/100". "bytes=90-" has nothing after the dash, so last becomes 99.
  const long long first = std::atoll(range.substr(6, dash - 6).c_str());
  long long last = dash + 1 < range.size() ? std::atoll(range.substr(dash + 1).c_str()) : size - 1;
  // A start at or past the end, as "bytes=200-" on 100 bytes, or an end before the start gets a
  // 416 with the size in Content-Range and an empty body.
  if (first >= size || last < first) {
    return answer_of(http_answer("HTTP/1.1 416 Requested Range Not Satisfiable",
                                 {"Content-Range: bytes */" + std::to_string(size)}, ""));
  }
  // An end past the file is cut to its last byte: "bytes=90-500" on 100 bytes serves 90-99.
  last = std::min(last, size - 1);
  return answer_of(http_answer(
      "HTTP/1.1 206 Partial Content",
      {"Connection: keep-alive",
       "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size)},
      content.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1))));
}

void FakeHttpServer::accepted(int fd) {
  std::lock_guard<std::mutex> guard(lock_);
  // Taken under lock_, so connections are numbered 1, 2, 3 in the order they were accepted. A
  // connection reset here is counted but never read, so it records no request.
  const int number = ++connections_;
  if (reset_on_accept_) {
    close_with_reset(fd);
    changed_.notify_all();
    return;
  }
  acceptor_.spawn([this, fd, number] { serve(fd, number); });
}

void FakeHttpServer::serve(int fd, int number) {
  std::string input;
  char buf[65536];
  for (;;) {
    // Input is kept across requests, so a second request that came in the same read as the first
    // is taken from the buffer without another recv.
    const std::size_t end = input.find("\r\n\r\n");
    if (end == std::string::npos) {
      // Ends the connection when the acceptor stops, when the peer closes (recv gives 0) or when
      // recv fails.
      if (!acceptor_.wait_readable(fd)) break;
      const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
      if (got <= 0) break;
      input.append(buf, static_cast<std::size_t>(got));
      continue;
    }
    SeenRequest request;
    request.connection = number;
    request.text = input.substr(0, end + 4);
    input.erase(0, end + 4);
    // The method is the text up to the first space and the target is what lies between the first
    // and second spaces, e.g. "GET" and "/a" from "GET /a HTTP/1.1".
    const std::size_t sp1 = request.text.find(' ');
    const std::size_t sp2 = request.text.find(' ', sp1 + 1);
    request.method = request.text.substr(0, sp1);
    request.target = request.text.substr(sp1 + 1, sp2 - sp1 - 1);
    Script script;
    int index = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      requests_.push_back(request);
      index = static_cast<int>(requests_.size()) - 1;
      // The script is copied under the lock and called after the lock is released. So set_script()
      // can change it meanwhile, and a script can call static_answer() or whole_file_answer(),
      // which take lock_ themselves.
      script = script_;
      changed_.notify_all();
    }
    const FakeAnswer answer = script ? script(request, index) : static_answer(request);
    // On false the connection ends, with a reset when the answer asks for one and otherwise with a
    // plain close after the loop.
    if (!send_answer(fd, answer)) {
      if (answer.reset) {
        close_with_reset(fd);
        return;
      }
      break;
    }
  }
  ::close(fd);
}

// True when the connection stays open for the next request.
bool FakeHttpServer::send_answer(int fd, const FakeAnswer& answer) {
  // A delay cut short by stop() sends nothing and ends the connection.
  if (!acceptor_.pause_ms(answer.delay_ms)) return false;
  std::string bytes = answer.bytes;
  // Example: cut_after 10 on a 100-byte answer sends 10 bytes. A cut_after at or past the size
  // trims nothing but still ends the connection below.
  if (answer.cut_after >= 0 && static_cast<std::size_t>(answer.cut_after) < bytes.size()) {
    bytes.resize(static_cast<std::size_t>(answer.cut_after));
  }
  // With piece 4 and 10 bytes the loop sends 4, 4 and 2. Before the second and third pieces it
  // waits piece_delay_ms and then for next_piece_when.
  const std::size_t piece = answer.piece > 0 ? answer.piece : bytes.size();
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (at > 0 && !acceptor_.pause_ms(answer.piece_delay_ms)) return false;
    if (at > 0 && answer.next_piece_when && !acceptor_.pause_until([&] { return answer.next_piece_when(fd); })) {
      return false;
    }
    const std::size_t n = std::min(piece, bytes.size() - at);
    std::size_t sent = 0;
    while (sent < n) {
      // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE. A partial send
      // is resumed until the whole piece is out.
      const ssize_t r = ::send(fd, bytes.data() + at + sent, n - sent, MSG_NOSIGNAL);
      if (r <= 0) return false;
      sent += static_cast<std::size_t>(r);
    }
  }
  // A stalled connection stays open, and its input is read and dropped until the peer closes it or
  // the server stops; serve() then closes it.
  if (answer.stall) {
    wait_until_stopped_or_closed(fd);
    return false;
  }
  // Only a whole answer with neither close nor reset keeps the connection open for the next
  // request.
  return answer.cut_after < 0 && !answer.close && !answer.reset;
}

void FakeHttpServer::wait_until_stopped_or_closed(int fd) const {
  char buf[4096];
  while (acceptor_.wait_readable(fd) && ::recv(fd, buf, sizeof buf, 0) > 0) {
  }
}

}  // namespace httptest
