// Feeds arbitrary files to DecompressFile: it must never crash, and a target must
// exist exactly when it reports success, with no temporary file left either way.
#include "lx_common_z.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

extern "C" int DecompressFile(const char* source, const char* target, int reserved1, int reserved2);
static_assert(std::is_same_v<decltype(&DecompressFile), LxDecompressFileFn>);

namespace {

int CountFiles(const std::string& folder) {
  int count = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
    closedir(dir);
  }
  return count;
}

char g_folder[4096];

void RemoveFolder() { rmdir(g_folder); }

// One scratch folder per fuzzing process, removed at exit.
const char* Folder() {
  if (g_folder[0] == '\0') {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(g_folder, sizeof g_folder, "%s/fuzz_decompress-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (mkdtemp(g_folder) == nullptr) std::abort();
    std::atexit(RemoveFolder);
  }
  return g_folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source = std::string(Folder()) + "/input.rar";
  const std::string target = std::string(Folder()) + "/input";
  FILE* file = std::fopen(source.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();

  const int rc = DecompressFile(source.c_str(), target.c_str(), 0, 0);
  const bool targetExists = access(target.c_str(), F_OK) == 0;
  if (targetExists != (rc == LXZ_OK)) std::abort();
  if (CountFiles(Folder()) != (targetExists ? 2 : 1)) std::abort();
  if (targetExists) unlink(target.c_str());
  unlink(source.c_str());
  return 0;
}
