// Feeds arbitrary files to both ways of unpacking: neither may crash, both must
// give the same result and, on success, the same bytes; a target exists exactly
// when the result is success, and no temporary file is left either way.
#include "Gunzip.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

std::string ReadAll(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
  }
  return bytes;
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
  const std::string folder = Folder();
  const std::string source = folder + "/input.rar";
  const std::string streamed = folder + "/streamed";
  const std::string unpacked = folder + "/unpacked";
  FILE* file = std::fopen(source.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();

  const int streamedRc = lxz::GunzipFile(source.c_str(), streamed.c_str(), lxz::UnpackRoute::kStreamingOnly);
  const int rc = lxz::GunzipFile(source.c_str(), unpacked.c_str(), lxz::UnpackRoute::kFastFirst);
  if (rc != streamedRc) std::abort();
  const bool exists = access(unpacked.c_str(), F_OK) == 0;
  if (exists != (rc == LXZ_OK) || (access(streamed.c_str(), F_OK) == 0) != exists) std::abort();
  if (CountFiles(folder) != (exists ? 3 : 1)) std::abort();
  if (exists && ReadAll(unpacked) != ReadAll(streamed)) std::abort();
  unlink(unpacked.c_str());
  unlink(streamed.c_str());
  unlink(source.c_str());
  return 0;
}
