// Preloaded into the program by the quit tests (LD_PRELOAD): grabkit's cleanup(),
// which it forwards to the library's, and once that has returned a line appended to
// the file named by GRABKIT_END_WITNESS_LOG (the program's log, which every writer
// appends to), so that a test sees whether, and where in the program's end, the
// library was stopped.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int cleanup() {
  using Cleanup = int (*)();
  static const auto library = reinterpret_cast<Cleanup>(dlsym(RTLD_NEXT, "cleanup"));
  const int result = library ? library() : -1;
  if (const char* path = std::getenv("GRABKIT_END_WITNESS_LOG")) {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      static const char kLine[] = "grabkit stopped\n";
      if (::write(fd, kLine, sizeof kLine - 1) < 0) {
        // Nothing to do: the test finds no line.
      }
      ::close(fd);
    }
  }
  return result;
}
