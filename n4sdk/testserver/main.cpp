// n4push_server: one simulated push server on 127.0.0.1 for the demo.
//   n4push_server [--port N] [--name NAME] [--script FILE]
// Prints "listening 127.0.0.1:<port>", then one line per link event and request,
// until SIGINT or SIGTERM.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ServerScript.h"
#include "TestPushServer.h"

namespace {

// Prints the synopsis to stderr and returns 2, the exit status for every argument error.
int usage() {
  std::fprintf(stderr, "usage: n4push_server [--port N] [--name NAME] [--script FILE]\n");
  return 2;
}

// Local wall-clock time as HH:MM:SS.mmm; the milliseconds are the epoch count modulo 1000, so a
// count ending in 4007 prints ".007".
std::string timestamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03d", text, static_cast<int>(millis));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  std::string name = "push";
  std::string scriptPath;
  for (int i = 1; i < argc; ++i) {
    // A flag takes the next argument only when one exists; a trailing flag with no value falls
    // through to usage.
    bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--port") == 0 && hasValue) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      // strtol must consume the whole value, so "80x" stops at 'x' and is refused, and so is
      // anything outside 0..65535. Port 0 asks start for a free port.
      if (*end != '\0' || port < 0 || port > 65535) return usage();
    } else if (std::strcmp(argv[i], "--name") == 0 && hasValue) {
      name = argv[++i];
    } else if (std::strcmp(argv[i], "--script") == 0 && hasValue) {
      scriptPath = argv[++i];
    } else {
      return usage();
    }
  }

  n4sdk::testserver::ServerScript script;
  std::string error;
  // The script is loaded before any listener exists, so a bad file exits with status 1 and nothing
  // is left open.
  if (!scriptPath.empty() && !script.load(scriptPath, &error)) {
    std::fprintf(stderr, "n4push_server: %s\n", error.c_str());
    return 1;
  }

  // The signals are taken by sigwait below, on this thread only.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The mask is set before start creates the server thread, which inherits it, so SIGINT and
  // SIGTERM stay pending for sigwait instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  n4sdk::testserver::TestPushServer server;
  // Scripted behaviour is applied before start, so the very first link already sees it.
  script.applyTo(server);
  // This runs on the server's thread; name is captured by value, and each line is flushed so a
  // pipe reader sees it at once.
  server.setLog([name](const std::string& line) {
    std::printf("%s [%s] %s\n", timestamp().c_str(), name.c_str(), line.c_str());
    std::fflush(stdout);
  });
  // The range check above keeps this cast from truncating.
  if (!server.start(static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "n4push_server: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  std::printf("listening %s\n", server.address().c_str());
  std::fflush(stdout);

  int signal = 0;
  // Blocks until one of the two signals arrives; stop then closes the listener and every link
  // before the exit.
  sigwait(&stopSignals, &signal);
  server.stop();
  return 0;
}
