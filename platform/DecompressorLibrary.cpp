#include "platform/DecompressorLibrary.h"

#include "platform/ProgramPath.h"

#include <QLibrary>

#include "lx_common_z.h"

namespace quillon {

DecompressorLibrary::DecompressorLibrary(const QString& libraryPath) {
  auto library = std::make_unique<QLibrary>(libraryPath);
  if (!library->load()) return;
  auto entry = reinterpret_cast<LxDecompressFileFn>(library->resolve(LX_DECOMPRESS_FILE_ENTRY));
  if (!entry) {
    library->unload();
    return;
  }
  entry_ = entry;
  library_ = std::move(library);
}

DecompressorLibrary::~DecompressorLibrary() {
  if (library_) library_->unload();
}

QString DecompressorLibrary::programFolderLibraryPath() {
  const QString program = programFilePath();
  return program.left(program.lastIndexOf(QLatin1Char('/')) + 1) + QLatin1String(LX_COMMON_Z_FILE_NAME);
}

int DecompressorLibrary::decompressFile(const QString& source, const QString& target, int reserved1,
                                        int reserved2) const {
  if (!entry_) return -1;
  return entry_(source.toUtf8().constData(), target.toUtf8().constData(), reserved1, reserved2);
}

}  // namespace quillon
