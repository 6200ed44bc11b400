// The decompression helper's DecompressFile entry, bound at run time from the
// library file, the stand-in for LoadLibrary + GetProcAddress of "lx_common_z.dll".
#pragma once

#include <QString>

#include <memory>

class QLibrary;

namespace quillon {

class DecompressorLibrary {
 public:
  // Loads the library and looks the entry up; when either is missing the library
  // is released again and nothing is bound.
  explicit DecompressorLibrary(const QString& libraryPath);
  ~DecompressorLibrary();

  DecompressorLibrary(const DecompressorLibrary&) = delete;
  DecompressorLibrary& operator=(const DecompressorLibrary&) = delete;

  // The helper beside the program file.
  static QString programFolderLibraryPath();

  bool isBound() const { return entry_ != nullptr; }

  // DecompressFile(source, target, reserved1, reserved2): 0 when the source was
  // unpacked into the target, non-zero otherwise (-1 when nothing is bound). Paths
  // reach the library as the file system's bytes (UTF-8). Safe on any thread.
  int decompressFile(const QString& source, const QString& target, int reserved1, int reserved2) const;

 private:
  using Entry = int (*)(const char*, const char*, int, int);

  std::unique_ptr<QLibrary> library_;  // loaded only while an entry is bound
  Entry entry_ = nullptr;
};

}  // namespace quillon
