// A pack's file list straight from the server: parsing it and judging its entries
// must hold for any bytes, and an entry judged usable never leaves its folders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QStringList>

#include "software/DownloadPaths.h"
#include "software/UpdaterXml.h"

namespace {

bool Climbs(const QString& path) {
  QString p = path;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return p.startsWith(QLatin1Char('/')) || p.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  std::optional<FileEntries> entries = ParseUpdaterXml(text, QStringLiteral("/packs/1001/update/"));
  if (!entries) return 0;
  for (const std::unique_ptr<FileEntry>& entry : *entries) {
    if (!PrepareFileEntry(*entry).isEmpty()) continue;
    if (Climbs(entry->strLocalPath) || Climbs(entry->strName) || Climbs(entry->strServerName) ||
        !LocalFolder(entry->strPath) || entry->size < 1 || entry->strName.isEmpty()) {
      std::abort();
    }
  }
  return 0;
}
