// One entry of the decompression helper (DecompressFile or CRC32_From_File), bound
// at run time from the library file, the stand-in for LoadLibrary + GetProcAddress
// of "lx_common_z.dll".
#pragma once

#include <QString>

#include <memory>
#include <optional>

class QLibrary;

namespace quillon {

class DecompressorLibrary {
 public:
  enum class Entry { DecompressFile, Crc32FromFile };

  // Loads the library and looks `entry` up; when either is missing the library is
  // released again and nothing is bound.
  explicit DecompressorLibrary(const QString& libraryPath, Entry entry = Entry::DecompressFile);
  ~DecompressorLibrary();

  DecompressorLibrary(const DecompressorLibrary&) = delete;
  DecompressorLibrary& operator=(const DecompressorLibrary&) = delete;

  // The helper beside the program file.
  static QString programFolderLibraryPath();

  bool isBound() const { return address_ != nullptr; }

  // Paths reach the library as the file system's bytes (UTF-8). Both are safe on
  // any thread.
  // DecompressFile(source, target, reserved1, reserved2): 0 when the source was
  // unpacked into the target, non-zero otherwise (-1 when it is not bound).
  int decompressFile(const QString& source, const QString& target, int reserved1, int reserved2) const;
  // CRC32_From_File(path): the CRC-32 of the file's bytes; nothing when it fails or
  // is not bound.
  std::optional<unsigned int> crc32FromFile(const QString& path) const;

 private:
  std::unique_ptr<QLibrary> library_;  // loaded only while an entry is bound
  const Entry entry_;
  QFunctionPointer address_ = nullptr;
};

}  // namespace quillon
