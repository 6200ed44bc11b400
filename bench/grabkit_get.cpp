// grabkit_get: downloads the files of a list from an HTTP server through grabkit,
// as the program would (ranged requests on one kept-alive connection, each pack
// unpacked and tested by CRC-32), and shows what the library reports.
#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Clock.h"
#include "DownloadList.h"
#include "FinishedFiles.h"
#include "GrabkitErrorText.h"
#include "GrabkitLibrary.h"
#include "GrabkitRun.h"
#include "RaceConnect.h"
#include "http_download_impl.h"

namespace {

const char kUsage[] =
    "usage: grabkit_get [-q] [-v] [--proxy PROXY [--proxy-user USER]] HOST:PORT[,HOST:PORT...] LIST FOLDER\n"
    "\n"
    "Downloads the files of LIST from an HTTP server into FOLDER through grabkit: the\n"
    "servers are raced as the program races them (every one connected at once, the\n"
    "first through wins; nobody within 6 s fails the download), then each file comes\n"
    "in requests of at most 1024000 bytes on the winner's kept-alive connection (in\n"
    "one answer from a server that ignores Range), is unpacked and tested by its\n"
    "CRC-32. Files already in FOLDER with the right CRC-32 are kept; partial files\n"
    "are fetched again from their first byte. Servers are IPv4 addresses or names.\n"
    "\n"
    "LIST holds one file a line ('#' starts a comment line):\n"
    "  <packed size> <CRC-32> <server file> <local file>\n"
    "The first two fields are what `lx_pack FILE PACK` prints; the server file is the\n"
    "pack's path on the server, the local file the unpacked file's path under FOLDER\n"
    "(fields separated by tabs when a name holds blanks). For example:\n"
    "  echo \"$(lx_pack Updater.xml www/pack/Updater.xml.rar) pack/Updater.xml.rar Updater.xml\" >> list\n"
    "\n"
    "  -q                 no progress lines\n"
    "  -v                 the library's debug log on standard error (by default only\n"
    "                     its failures)\n"
    "  --proxy PROXY      through a proxy: http://HOST:PORT (HTTP CONNECT),\n"
    "                     socks4://HOST:PORT or socks5://HOST:PORT\n"
    "  --proxy-user USER  the proxy's user name (Basic authorisation for HTTP, user\n"
    "                     name and password for SOCKS5); the password is taken from\n"
    "                     the environment variable GRABKIT_PROXY_PASSWORD\n"
    "\n"
    "Exit status: 0 when every file is in place, 1 when no server got through or the\n"
    "download failed (grabkit's error code and text are printed), 2 for bad arguments\n"
    "or an unreadable list.\n";

// Prints the reason, a blank line and the whole usage text to standard error. Returns 2, the exit
// status for bad arguments, so that callers can write `return usage_error(...)`.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "grabkit_get: %s\n\n%s", what.c_str(), kUsage);
  return 2;
}

// Decimal megabytes with one decimal place: 1536000 bytes gives "1.5".
std::string megabytes(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

// The progress lines: one for every finished file, and while a large file comes
// in, at most one a second.
class ProgressPrinter {
 public:
  ProgressPrinter(const DownloadList& list, const std::string& root, int64_t start_ns)
      : list_(list), finished_(list, root), start_ns_(start_ns), last_ns_(start_ns) {}

  // A file's finishing always gets a line. Any other call prints only once at least 1e9 ns have
  // passed since the last printed line. Both kinds reset last_ns_.
  void print(const GrabkitRun::Progress& p) {
    const int done = finished_.finished_by(p);
    if (done < 0 && p.time_ns - last_ns_ < 1000000000) return;
    last_ns_ = p.time_ns;
    const double seconds = static_cast<double>(p.time_ns - start_ns_) / 1e9;
    const double rate = seconds > 0 ? static_cast<double>(p.total_received) / 1e6 / seconds : 0;
    // The 100LL makes the product 64-bit, so large byte counts cannot overflow it: 512000 of
    // 2048000 gives 25. A total size of 0 shows 100.
    const int percent = p.total_size > 0 ? static_cast<int>(100LL * p.total_received / p.total_size) : 100;
    // A non-negative result from finished_by is the list index of the file this call finished. Its
    // line uses that index instead of p.index.
    if (done >= 0) {
      const file_info& f = list_.at(done);
      // %*d pads the number to the digit count of p.count, so with 120 files the lines read "[
      // 7/120]" and stay aligned.
      std::printf("[%*d/%d] done %s%s   total %s/%s MB %3d%%  %.1f MB/s\n", width(p.count), done + 1, p.count,
                  f.local_path, f.name, megabytes(p.total_received).c_str(), megabytes(p.total_size).c_str(),
                  percent, rate);
    } else {
      const file_info& f = list_.at(p.index);
      std::printf("[%*d/%d] %s%s  %s/%s MB   total %s/%s MB %3d%%  %.1f MB/s\n", width(p.count), p.index + 1,
                  p.count, f.local_path, f.name, megabytes(p.file_received).c_str(), megabytes(p.file_size).c_str(),
                  megabytes(p.total_received).c_str(), megabytes(p.total_size).c_str(), percent, rate);
    }
    // Flushed so that every line appears at once, even when stdout is a pipe or a file.
    std::fflush(stdout);
  }

 private:
  static int width(int count) { return static_cast<int>(std::to_string(count).size()); }

  // Only a reference: the list must outlive the printer. In main, the list is declared before the
  // printer, so it is destroyed after it.
  const DownloadList& list_;
  FinishedFiles finished_;
  const int64_t start_ns_;
  // Starts at start_ns_, so the first in-progress line waits a second after the start.
  int64_t last_ns_;
};

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false, verbose = false;
  ProxySetting proxy = direct_connection();
  std::string proxy_user;
  std::string error;
  int arg = 1;
  // Options end at the first argument that does not start with '-', so a lone "-" is taken as a
  // positional argument.
  for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] != '\0'; ++arg) {
    const std::string option = argv[arg];
    // An option that needs a value but comes last falls through to "unknown option".
    const bool has_value = arg + 1 < argc;
    if (option == "-q") {
      quiet = true;
    } else if (option == "-v") {
      verbose = true;
    } else if (option == "--proxy" && has_value) {
      if (!parse_proxy(argv[++arg], &proxy, &error)) return usage_error(error);
    } else if (option == "--proxy-user" && has_value) {
      proxy_user = argv[++arg];
    } else if (option == "-h" || option == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      return usage_error("unknown option " + option);
    }
  }
  // Exactly three positional arguments must remain after the options.
  if (argc - arg != 3) return usage_error("HOST:PORT, LIST and FOLDER expected");
  if (!proxy_user.empty()) {
    // This is checked after the loop, so --proxy-user may come before or after --proxy.
    if (proxy.type == GRABKIT_PROXY_NONE) return usage_error("--proxy-user without --proxy");
    const char* password = std::getenv("GRABKIT_PROXY_PASSWORD");
    proxy.user = proxy_user;
    // A missing GRABKIT_PROXY_PASSWORD gives an empty password.
    proxy.password = password != nullptr ? password : "";
  }

  std::vector<ServerAddress> servers;
  if (!parse_server_list(argv[arg], &servers, &error)) return usage_error(error);
  const std::string list_path = argv[arg + 1];
  std::ifstream list_file(list_path, std::ios::binary);
  if (!list_file) {
    std::fprintf(stderr, "grabkit_get: cannot read %s: %s\n", list_path.c_str(), std::strerror(errno));
    return 2;
  }
  std::stringstream text;
  // The whole list is read into memory before it is parsed.
  text << list_file.rdbuf();
  DownloadList list;
  if (!list.parse(text.str(), &error)) {
    std::fprintf(stderr, "grabkit_get: %s: %s\n", list_path.c_str(), error.c_str());
    return 2;
  }
  if (list.count() == 0) {
    std::fprintf(stderr, "grabkit_get: %s lists no file\n", list_path.c_str());
    return 2;
  }
  // The library's sizes and progress counts are int. A list adding up to 2147483648 bytes is one
  // past INT32_MAX and is rejected here.
  if (list.total_size() > INT32_MAX) {
    std::fprintf(stderr, "grabkit_get: %s: the packs add up to 2 GiB or more, more than one download can take\n",
                 list_path.c_str());
    return 2;
  }
  std::string root = argv[arg + 2];
  // The download root is handed on as the path, which must end in a separator.
  if (root.back() != '/') root += '/';

  GrabkitLibrary library(verbose ? GrabkitLibrary::Log::kAllToStderr : GrabkitLibrary::Log::kErrorsToStderr);
  if (library.startup_result() != 0) {
    std::fprintf(stderr, "grabkit_get: the library did not start (startup returned %d)\n", library.startup_result());
    return 1;
  }
  // Taken before the race, so the reported times include connecting.
  const int64_t start_ns = monotonic_ns();
  // Locals are destroyed in reverse order, so this object, made before `run` and `printer`,
  // outlives both.
  const GrabkitLibrary::EndReactor end_reactor(library);  // after the download's end
  ServerAddress server;
  // A negative result means no server got through; `error` then holds the reason.
  const int socket = race_connect(servers, proxy, &server, &error);
  if (socket < 0) {
    std::fprintf(stderr, "grabkit_get: %s\n", error.c_str());
    return 1;
  }

  GrabkitRun run(list, root);
  // Without progress lines the local files need not be looked at.
  std::unique_ptr<ProgressPrinter> printer;
  if (!quiet) printer = std::make_unique<ProgressPrinter>(list, root, start_ns);
  // Identifies the calling thread. The only progress call made on this thread is the one run
  // inside start() when every file is already present.
  const pthread_t caller = ::pthread_self();
  bool all_present = false;
  // The hook captures by reference. all_present, printer and caller stay alive until main returns,
  // after the wait below.
  run.set_progress_hook([&](const GrabkitRun::Progress& p) {
    // Only the call that finds every file present runs on this thread.
    if (::pthread_equal(p.thread, caller)) {
      all_present = true;
    } else if (printer) {
      printer->print(p);
    }
  });
  if (!run.start(server, socket)) {
    std::fprintf(stderr, "grabkit_get: grabkit refused the download (see its log above)\n");
    return 1;
  }
  run.wait(-1);
  // Failure is only checked after the wait returns. The error code and text are those the run
  // recorded.
  if (run.failed()) {
    std::fprintf(stderr, "grabkit_get: download failed with %s\n",
                 describe_grabkit_error(run.error_code(), run.error_text()).c_str());
    return 1;
  }
  const double seconds = static_cast<double>(monotonic_ns() - start_ns) / 1e9;
  // When every file was already present, nothing was downloaded, so the time reported is the time
  // spent checking.
  if (all_present) {
    std::printf("all %d file%s already in %s (%s MB of packs), checked in %.2f s\n", list.count(),
                list.count() == 1 ? "" : "s", root.c_str(),
                megabytes(list.total_size()).c_str(), seconds);
  } else {
    std::printf("%d file%s in %s: %s MB of packs in %.2f s\n", list.count(), list.count() == 1 ? "" : "s", root.c_str(),
                megabytes(list.total_size()).c_str(), seconds);
  }
  return 0;
}
