#include "software/UpdaterXml.h"

#include "platform/Gbk.h"
#include "software/DownloadPaths.h"

#include <QXmlStreamReader>

#include <climits>

namespace {

constexpr int kFileLevel = 3;

std::unique_ptr<FileEntry> EntryOf(const QXmlStreamAttributes& attributes, const QString& basePath) {
  auto entry = std::make_unique<FileEntry>();
  const auto text = [&attributes](const char* name) { return attributes.value(QLatin1String(name)).toString(); };
  entry->strServerPath = basePath + text("ServerPath");
  entry->strServerName = text("ServerName");
  entry->strName = text("Name");
  entry->strLocalPath = basePath + text("Path");
  entry->strPath = text("Path");
  entry->strHash = text("Hash");
  entry->strVersion = text("Version");
  entry->strSize = text("Size");
  entry->strIsCompressed = text("IsCompressed");
  return entry;
}

// Plain decimal digits only: no sign, no blanks, no base prefix.
std::optional<qulonglong> Decimal(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  for (const QChar ch : text) {
    if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return std::nullopt;
  }
  bool ok = false;
  const qulonglong value = text.toULongLong(&ok);
  return ok ? std::optional<qulonglong>(value) : std::nullopt;
}

}  // namespace

std::optional<FileEntries> ParseUpdaterXml(const QByteArray& gbkText, const QString& basePath) {
  // Read from text, so the declaration's encoding is not consulted.
  QXmlStreamReader reader(quillon::fromGbk(gbkText));
  FileEntries entries;
  int level = 0;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement:
        if (++level == kFileLevel) entries.push_back(EntryOf(reader.attributes(), basePath));
        break;
      case QXmlStreamReader::EndElement:
        --level;
        break;
      default:
        break;
    }
  }
  if (reader.hasError()) return std::nullopt;
  return entries;
}

QString PrepareFileEntry(FileEntry& entry) {
  // A file's folder is its Path: grabkit makes only that folder, and the filter and
  // the updater would look for a name with a folder in it elsewhere than it lands.
  if (!IsLocalFileName(entry.strName) || entry.strName.contains(QLatin1Char('/')) ||
      entry.strName.contains(QLatin1Char('\\')))
    return QStringLiteral("Name");
  if (!IsLocalFileName(entry.strServerName)) return QStringLiteral("ServerName");
  if (!LocalFolder(entry.strServerPath)) return QStringLiteral("ServerPath");
  const std::optional<QString> localPath = LocalFolder(entry.strLocalPath);
  if (!localPath) return QStringLiteral("Path");
  const std::optional<qulonglong> crc = Decimal(entry.strHash);
  if (!crc || *crc > UINT_MAX) return QStringLiteral("Hash");
  const std::optional<qulonglong> size = Decimal(entry.strSize);
  if (!size || *size < 1 || *size > INT_MAX) return QStringLiteral("Size");
  entry.strLocalPath = *localPath;
  entry.crc32 = static_cast<unsigned int>(*crc);
  entry.size = static_cast<int>(*size);
  return QString();
}

QString DescribeFileEntry(const FileEntry& entry) {
  return QStringLiteral("Name=%1,Path=%2,ServerName=%3,ServerPath=%4,Hash=%5,Size=%6")
      .arg(entry.strName, entry.strPath, entry.strServerName, entry.strServerPath, entry.strHash, entry.strSize);
}
