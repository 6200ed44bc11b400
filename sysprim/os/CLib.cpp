#include "sysprim/CLib.h"

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace ORVIK2 {

namespace {

// In place of ".DLL", and no longer: the file name fits where the name and ".DLL" fit.
const char kSuffix[] = ".so";

// Copies at most size - 1 bytes and terminates.
void CopyTruncated(char* out, size_t size, const char* text) {
  const size_t length = strnlen(text, size - 1);
  memcpy(out, text, length);
  out[length] = '\0';
}

// The loader keeps a library found by a relative path under that path; the
// folder is made absolute (while the working folder is still the one it was
// found from), the file's own name is kept as it was loaded.
std::string FullPath(const char* loaded) {
  if (loaded[0] == '/') return loaded;
  const char* slash = strrchr(loaded, '/');
  const std::string folder = slash != nullptr ? std::string(loaded, slash) : std::string(".");
  char* absolute = realpath(folder.c_str(), nullptr);
  if (absolute == nullptr) return loaded;
  std::string path = absolute;
  free(absolute);
  return path + "/" + (slash != nullptr ? slash + 1 : loaded);
}

}  // namespace

CLib::CLib() {
  m_fileName[0] = '\0';
  m_path[0] = '\0';
}

CLib::CLib(const char* name) : CLib() { Load(name); }

CLib::~CLib() { free(m_errorText); }

void* CLib::Load(const char* name) {
  if (m_module != nullptr) Free();
  m_path[0] = '\0';
  if (name == nullptr) return nullptr;
  if (strlen(name) + strlen(kSuffix) >= sizeof m_fileName) {
    m_fileName[0] = '\0';
    errno = ENAMETOOLONG;
    return nullptr;
  }
  ConvertFileName(m_fileName, name);
  m_module = dlopen(m_fileName, RTLD_NOW);
  if (m_module == nullptr) return nullptr;
  link_map* map = nullptr;
  if (dlinfo(m_module, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
    CopyTruncated(m_path, sizeof m_path, FullPath(map->l_name).c_str());
  }
  return m_module;
}

void CLib::ConvertFileName(char* out, const char* name) {
  char* write = out;
  for (const char* at = name; *at != '\0'; ++at) *write++ = *at == '\\' ? '/' : *at;
  memcpy(write, kSuffix, sizeof kSuffix);
}

CLib::Function CLib::LoadFunc(const char* name) {
  if (m_module == nullptr || name == nullptr || *name == '\0') return nullptr;
  return reinterpret_cast<Function>(dlsym(m_module, name));
}

int CLib::Free() {
  if (m_module == nullptr) return 1;
  const int result = dlclose(m_module);
  m_module = nullptr;
  return result == 0 ? 0 : 1;
}

const char* CLib::GetLastErrorInfo() {
  const int error = errno;
  free(m_errorText);
  m_errorText = nullptr;
  if (const char* loader = dlerror()) {
    m_errorText = strdup(loader);
  } else if (error != 0) {
    char buffer[256];
    m_errorText = strdup(strerror_r(error, buffer, sizeof buffer));
  }
  return m_errorText;
}

void* CLib::GetHandle() const { return m_module; }

const char* CLib::GetName() const { return m_fileName; }

const char* CLib::GetPath() { return m_path; }

bool CLib::operator!() { return m_module == nullptr; }

}  // namespace ORVIK2
