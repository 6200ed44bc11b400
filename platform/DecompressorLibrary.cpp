/*
 * Binds a single entry point of the decompression helper library. The constructor loads the
 * library and resolves the chosen entry, and keeps both only when both steps succeed. Each call
 * checks that an address is bound and that it is the right entry, so calling the method for the
 * other entry gives that method's failure value. The destructor unloads the library.
 */
#include "platform/DecompressorLibrary.h"

#include "platform/ProgramPath.h"

#include <QLibrary>

#include "lx_common_z.h"

namespace quillon {

DecompressorLibrary::DecompressorLibrary(const QString& libraryPath, Entry entry) : entry_(entry) {
  auto library = std::make_unique<QLibrary>(libraryPath);
  // On a failed load the unique_ptr frees the QLibrary object and nothing is bound.
  if (!library->load()) return;
  const char* name = entry == Entry::DecompressFile ? LX_DECOMPRESS_FILE_ENTRY : LX_CRC32_FROM_FILE_ENTRY;
  const QFunctionPointer address = library->resolve(name);
  if (!address) {
    library->unload();
    return;
  }
  address_ = address;
  // library_ is set only after a successful resolve, so library_ is non-null exactly when address_
  // is.
  library_ = std::move(library);
}

DecompressorLibrary::~DecompressorLibrary() {
  if (library_) library_->unload();
}

QString DecompressorLibrary::programFolderLibraryPath() {
  return programFolder() + QLatin1String(LX_COMMON_Z_FILE_NAME);
}

int DecompressorLibrary::decompressFile(const QString& source, const QString& target, int reserved1,
                                        int reserved2) const {
  if (!address_ || entry_ != Entry::DecompressFile) return -1;
  const auto decompress = reinterpret_cast<LxDecompressFileFn>(address_);
  // The toUtf8 temporaries live until the end of the full expression, so their pointers stay valid
  // for the whole call.
  return decompress(source.toUtf8().constData(), target.toUtf8().constData(), reserved1, reserved2);
}

std::optional<unsigned int> DecompressorLibrary::crc32FromFile(const QString& path) const {
  if (!address_ || entry_ != Entry::Crc32FromFile) return std::nullopt;
  const auto crcOf = reinterpret_cast<LxCrc32FromFileFn>(address_);
  uint32_t crc = 0;
  // Any non-zero return from the helper counts as failure, and the CRC is returned only on 0.
  if (crcOf(path.toUtf8().constData(), &crc) != 0) return std::nullopt;
  return crc;
}

}  // namespace quillon
