// Started by the launcher tests: writes down how it was started, into files named
// after $PROBE_OUT: ".args" its arguments (each ended by a NUL), ".status" and
// ".stat" its /proc/self entries (the signal masks are its own, as exec left them),
// ".fds" its open descriptors, one a line; ".done" last.
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void Copy(const char* from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream(to, std::ios::binary) << std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = std::getenv("PROBE_OUT");
  if (!out) return 2;
  const std::string base(out);
  {
    std::ofstream args(base + ".args", std::ios::binary);
    for (int i = 1; i < argc; ++i) args << argv[i] << '\0';
  }
  Copy("/proc/self/status", base + ".status");
  Copy("/proc/self/stat", base + ".stat");
  {
    std::ofstream fds(base + ".fds");
    if (DIR* dir = opendir("/proc/self/fd")) {
      while (const dirent* entry = readdir(dir)) fds << entry->d_name << '\n';
      closedir(dir);
    }
  }
  std::ofstream(base + ".done");
  return 0;
}
