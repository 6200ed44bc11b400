// CLib: loads a shared library by its Windows-style name and finds its exports.
// A name "dir\sub/name" (no extension) loads "dir/sub/name.so": ".so" stands
// where ".DLL" stood and nothing is added in front, so the file name is never
// longer than the name with ".DLL" (a library file "libz.so" is named "libz").
// A name without a directory is searched for as dlopen does (LD_LIBRARY_PATH,
// this library's own folder, the system's folders). Destroying a CLib does not
// unload its library; Free does. Not for use by several threads at once.
#pragma once

#include "SysprimApi.h"

namespace ORVIK2 {

class SYSPRIM_API CLib {
 public:
  // What LoadFunc hands out; the caller casts it to the real type.
  typedef int (*Function)(void);

  CLib();
  explicit CLib(const char* name);
  ~CLib();
  CLib(const CLib&) = delete;
  CLib& operator=(const CLib&) = delete;

  // Frees a loaded library first. The module handle, or null (also for a null
  // name, or one whose file name would pass 255 characters: names of up to 251
  // characters, whose name with ".DLL" fits, always fit).
  void* Load(const char* name);
  // Writes the file name for `name` into `out`: strlen(name) + 4 bytes, inside
  // the strlen(name) + 5 that the name with ".DLL" and its terminator take.
  static void ConvertFileName(char* out, const char* name);
  // The named export; null when nothing is loaded, the name is null or empty, or
  // there is no such export.
  Function LoadFunc(const char* name);
  // 0 when the library was unloaded; 1 when none was loaded or it could not be.
  // The handle is forgotten either way.
  int Free();
  // The reason of the last failure of the loader (or of the system) on this
  // thread, or null when there is none. Valid until the next call.
  const char* GetLastErrorInfo();

  void* GetHandle() const;
  // The file name that Load used.
  const char* GetName() const;
  // The full path of the loaded library (absolute also when it was loaded by a
  // relative name; cut to 255 characters), empty until a load succeeds.
  const char* GetPath();
  bool operator!();

 private:
  char* m_errorText = nullptr;
  void* m_module = nullptr;
  char m_fileName[256];
  char m_path[256];
};

}  // namespace ORVIK2
