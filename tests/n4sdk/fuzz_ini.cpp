// INI parser: any bytes load; what a load saves loads back to the same content.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "n4sdk/n4config.h"

namespace {

std::string scratch(const char* name) {
  return "/tmp/fuzz_ini." + std::to_string(getpid()) + "." + name;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

std::string readFile(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) abort();
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

// Loads `in` into a new store and saves it to `out`; aborts on a failed call.
void loadAndSave(const std::string& in, const std::string& out) {
  N4Config* config = NewConfig();
  if (!config) abort();
  config->AddRef();
  if (config->Load(in.c_str()) != 0 || config->Save(out.c_str()) != 0) abort();
  config->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = scratch("input.ini");
  const std::string first = scratch("first.ini");
  const std::string second = scratch("second.ini");
  if (!writeFile(input, data, size)) abort();
  loadAndSave(input, first);
  loadAndSave(first, second);
  if (readFile(first) != readFile(second)) abort();
  for (const std::string* path : {&input, &first, &second}) unlink(path->c_str());
  return 0;
}
