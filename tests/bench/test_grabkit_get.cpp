// grabkit_get as a person runs it, against nginx on loopback, directly or
// through the real proxies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "CommandRun.h"
#include "DownloadList.h"
#include "Loopback.h"
#include "NginxServer.h"
#include "ProxyDaemon.h"
#include "TempFiles.h"

namespace {

using testfiles::crc32_of;
using testfiles::gzip_member;
using testfiles::read_file;
using testfiles::write_file;

struct Outcome {
  int exit_status;
  std::string out, err;
};

class GrabkitGet : public ::testing::Test {
 protected:
  GrabkitGet() {
    // A race that nobody wins ends soon.
    ::setenv("GRABKIT_RACE_TIMEOUT_MS", "1500", 1);
    ::unsetenv("GRABKIT_PROXY_PASSWORD");
    std::filesystem::create_directories(dir_.file("www/pack/sub"));
    std::filesystem::create_directories(dir_.file("nginx"));
    httptest::NginxServer::Options options;
    options.root = dir_.file("www");
    nginx_ = std::make_unique<httptest::NginxServer>(dir_.file("nginx"), options);
    address_ = "127.0.0.1:" + std::to_string(nginx_->port());
  }

  // Serves `content` packed as pack/<server_name>; its line for the list.
  std::string serve(const std::string& server_name, const std::string& content, const std::string& local_file) {
    const std::string pack = gzip_member(content);
    write_file(dir_.file("www/pack/" + server_name), pack);
    return DownloadList::line(static_cast<int>(pack.size()), crc32_of(content), "pack/" + server_name, local_file);
  }

  Outcome run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {GRABKIT_GET_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const CommandResult r = run_command(argv, dir_.file("out.txt"), dir_.file("err.txt"));
    return Outcome{r.exit_status, read_file(dir_.file("out.txt")), read_file(dir_.file("err.txt"))};
  }

  std::string list_file(const std::string& text) {
    const std::string path = dir_.file("files" + std::to_string(++lists_) + ".list");
    write_file(path, text);
    return path;
  }

  testfiles::TempDir dir_;
  std::unique_ptr<httptest::NginxServer> nginx_;
  std::string address_;
  int lists_ = 0;
};

TEST_F(GrabkitGet, DownloadsIntoTheFolderAndKeepsWhatIsPresent) {
  ASSERT_TRUE(nginx_->running()) << nginx_->error_log();
  const std::string big = testfiles::random_bytes(1500000, 7);
  const std::string list = list_file("# two files\n" + serve("a.txt.rar", "alpha\n", "a.txt") +
                                     serve("sub/b.bin.rar", big, "bin/sub/b.bin"));
  const std::string folder = dir_.file("into");

  Outcome first = run({address_, list, folder});
  ASSERT_EQ(first.exit_status, 0) << first.out << first.err;
  EXPECT_EQ(read_file(folder + "/a.txt"), "alpha\n");
  EXPECT_TRUE(read_file(folder + "/bin/sub/b.bin") == big);
  EXPECT_NE(first.out.find("[1/2] done a.txt"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("[2/2] done bin/sub/b.bin"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("2 files in " + folder + "/"), std::string::npos) << first.out;

  Outcome again = run({"-q", address_, list, folder});
  ASSERT_EQ(again.exit_status, 0) << again.out << again.err;
  EXPECT_EQ(again.out.find("done"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("all 2 files already in"), std::string::npos) << again.out;
}

// grabkit's call after a finished file names the next file to fetch; the done
// lines must still name the file that was fetched, not the present ones around it.
TEST_F(GrabkitGet, DoneLinesNameTheFetchedFilesAmongPresentOnes) {
  ASSERT_TRUE(nginx_->running()) << nginx_->error_log();
  const std::string folder = dir_.file("into");
  const std::string big = testfiles::random_bytes(1500000, 8);
  const std::string list = list_file(serve("p0.rar", "present first\n", "p0.txt") +
                                     serve("a.rar", "fetched, was stale\n", "a.txt") +
                                     serve("b.rar", "present between\n", "b.txt") +
                                     serve("c.rar", big, "sub/c.bin") + serve("d.rar", "present last\n", "d.txt"));
  std::filesystem::create_directories(folder);
  write_file(folder + "/p0.txt", "present first\n");
  write_file(folder + "/a.txt", "stale copy\n");
  write_file(folder + "/b.txt", "present between\n");
  write_file(folder + "/d.txt", "present last\n");

  const Outcome o = run({address_, list, folder});
  ASSERT_EQ(o.exit_status, 0) << o.out << o.err;
  EXPECT_EQ(read_file(folder + "/a.txt"), "fetched, was stale\n");
  EXPECT_TRUE(read_file(folder + "/sub/c.bin") == big);
  EXPECT_NE(o.out.find("[2/5] done a.txt"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("[4/5] done sub/c.bin"), std::string::npos) << o.out;
  for (const char* present : {"done p0.txt", "done b.txt", "done d.txt"}) {
    EXPECT_EQ(o.out.find(present), std::string::npos) << present << "\n" << o.out;
  }
  std::size_t done_lines = 0;
  for (std::size_t at = o.out.find("] done "); at != std::string::npos; at = o.out.find("] done ", at + 1)) ++done_lines;
  EXPECT_EQ(done_lines, 2u) << o.out;
}

TEST_F(GrabkitGet, ReportsTheLibrarysErrorCodeAndText) {
  ASSERT_TRUE(nginx_->running()) << nginx_->error_log();
  std::string line = serve("c.txt.rar", "gamma\n", "c.txt");
  line.replace(line.find(' '), std::string::npos, " 12345 pack/c.txt.rar c.txt\n");  // a wrong CRC-32
  const Outcome wrong_crc = run({"-q", address_, list_file(line), dir_.file("into")});
  EXPECT_EQ(wrong_crc.exit_status, 1);
  EXPECT_NE(wrong_crc.err.find("error -1003 (GRABKIT_ERR_CRC): 文件CRC校验错误"), std::string::npos) << wrong_crc.err;

  const Outcome missing = run({"-q", address_, list_file("10 1 pack/none.rar none\n"), dir_.file("into")});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_NE(missing.err.find("error -1002 (GRABKIT_ERR_HTTP_ANSWER): http业务应答错误"), std::string::npos)
      << missing.err;
}

TEST_F(GrabkitGet, RefusesBadArgumentsWithItsUsage) {
  const std::string good_list = list_file("1 2 pack/a.rar a\n");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{}, 2, "usage: grabkit_get"},
      {{"-x", address_, good_list, "f"}, 2, "unknown option -x"},
      {{"localhost", good_list, "f"}, 2, "is not HOST:PORT"},
      {{address_, dir_.file("no.list"), "f"}, 2, "cannot read"},
      {{address_, list_file("1 2 pack/a.rar\n"), "f"}, 2, "line 1: 4 fields expected"},
      {{address_, list_file("# nothing\n"), "f"}, 2, "lists no file"},
      {{"[::1]:80", good_list, "f"}, 2, "IPv4 only"},
      {{"--proxy", "ftp://127.0.0.1:21", address_, good_list, "f"}, 2, "is not http://HOST:PORT"},
      {{"--proxy", "http://u:p@127.0.0.1:3128", address_, good_list, "f"}, 2, "GRABKIT_PROXY_PASSWORD"},
      {{"--proxy-user", "u", address_, good_list, "f"}, 2, "--proxy-user without --proxy"},
      {{"127.0.0.1:1", good_list, dir_.file("f")}, 1, "no connection to 127.0.0.1:1: speedtest process timeout"},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.exit_status, c.status) << c.says << "\n" << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
  }
}

// The servers are raced: one that refuses the connection drops out, the one that
// answers is downloaded from, wherever it stands in the list.
TEST_F(GrabkitGet, RacesTheServersAndDownloadsFromTheOneThatAnswers) {
  ASSERT_TRUE(nginx_->running()) << nginx_->error_log();
  const std::string list = list_file(serve("a.txt.rar", "raced\n", "a.txt"));
  const std::string refused = "127.0.0.1:" + std::to_string(httptest::free_loopback_port());
  for (const std::string& servers : {refused + "," + address_, address_ + "," + refused}) {
    const std::string folder = dir_.file("into" + std::to_string(lists_++));
    const Outcome o = run({"-q", servers, list, folder});
    ASSERT_EQ(o.exit_status, 0) << servers << "\n" << o.out << o.err;
    EXPECT_EQ(read_file(folder + "/a.txt"), "raced\n") << servers;
  }
}

TEST_F(GrabkitGet, DownloadsThroughEachKindOfProxy) {
  ASSERT_TRUE(nginx_->running()) << nginx_->error_log();
  using proxytest::ProxyDaemon;
  const std::string big = testfiles::random_bytes(1500000, 9);
  const std::string list = list_file(serve("big.bin.rar", big, "big.bin"));
  const struct {
    const char* scheme;
    ProxyDaemon::Kind kind;
    const char* user;
    const char* sent_password;  // what the tool is given
    bool through;
  } cases[] = {
      {"http", ProxyDaemon::Kind::Tinyproxy, "", "", true},
      {"http", ProxyDaemon::Kind::Tinyproxy, "quill", "s3cret", true},
      {"http", ProxyDaemon::Kind::Tinyproxy, "quill", "wr0ng-pw", false},
      {"socks4", ProxyDaemon::Kind::Dante, "", "", true},
      {"socks5", ProxyDaemon::Kind::Dante, "", "", true},
      {"socks5", ProxyDaemon::Kind::Microsocks, "quill", "s3cret", true},
      {"socks5", ProxyDaemon::Kind::Microsocks, "quill", "wr0ng-pw", false},
  };
  for (const auto& c : cases) {
    const std::string where = std::string(c.scheme) + " " + c.user + " " + c.sent_password;
    const std::string dir = dir_.file("proxy" + std::to_string(lists_++));
    std::filesystem::create_directories(dir);
    ProxyDaemon proxy(c.kind, dir, c.user, *c.user != '\0' ? "s3cret" : "");
    ASSERT_TRUE(proxy.running()) << where << "\n" << proxy.log();
    std::vector<std::string> args = {"-q", "--proxy", std::string(c.scheme) + "://127.0.0.1:" + std::to_string(proxy.port())};
    if (*c.user != '\0') {
      args.insert(args.end(), {"--proxy-user", c.user});
      ::setenv("GRABKIT_PROXY_PASSWORD", c.sent_password, 1);
    }
    const std::string folder = dir + "/into";
    args.insert(args.end(), {address_, list, folder});
    const Outcome o = run(args);
    ::unsetenv("GRABKIT_PROXY_PASSWORD");
    if (c.through) {
      ASSERT_EQ(o.exit_status, 0) << where << "\n" << o.out << o.err << "\n" << proxy.log();
      EXPECT_TRUE(read_file(folder + "/big.bin") == big) << where;
    } else {
      EXPECT_EQ(o.exit_status, 1) << where << "\n" << o.err;
      EXPECT_NE(o.err.find("through 127.0.0.1:" + std::to_string(proxy.port()) + ": speedtest process timeout"),
                std::string::npos)
          << where << "\n" << o.err;
      // The password never reaches the tool's output, not even the library's failure lines.
      EXPECT_EQ(o.err.find(c.sent_password), std::string::npos) << o.err;
    }
  }
}

}  // namespace
