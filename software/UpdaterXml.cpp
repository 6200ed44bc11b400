/*
 * Parses a pack's GBK file list into FileEntry records by element depth, then checks and completes
 * each entry. The completion parses Hash and Size as plain digits, rejects names and folders that
 * leave the pack, and moves any folders written in Name into Path. ParseUpdaterXml runs first;
 * PrepareFileEntry must succeed on an entry before its crc32 and size mean anything.
 */
#include "software/UpdaterXml.h"

#include "platform/Gbk.h"
#include "software/DownloadPaths.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <climits>

namespace {

// Document, group and file are levels 1, 2 and 3. Every start element raises the level, so deeper
// elements pass 3 and are ignored, whatever their names.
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
  // ok is still checked because a run of digits too long for 64 bits does not convert.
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
  // An error after some entries drops all of them: the list is used whole or not at all.
  if (reader.hasError()) return std::nullopt;
  return entries;
}

QString PrepareFileEntry(FileEntry& entry) {
  if (!IsLocalFileName(entry.strName)) return QStringLiteral("Name");
  if (!IsLocalFileName(entry.strServerName)) return QStringLiteral("ServerName");
  if (!LocalFolder(entry.strServerPath)) return QStringLiteral("ServerPath");
  const std::optional<QString> localPath = LocalFolder(entry.strLocalPath);
  if (!localPath) return QStringLiteral("Path");
  const std::optional<qulonglong> crc = Decimal(entry.strHash);
  // Hash is read as 64 bits and then bounded, so "4294967295" passes and "4294967296" is reported.
  if (!crc || *crc > UINT_MAX) return QStringLiteral("Hash");
  const std::optional<qulonglong> size = Decimal(entry.strSize);
  // Size 0 is rejected as well as anything above INT_MAX, so the value fits the int field.
  if (!size || *size < 1 || *size > INT_MAX) return QStringLiteral("Size");
  // Folders written into a Name ("数据\行情.dat") join the Path: grabkit makes only
  // the Path's folders, and the filter, the install step and the updater then all look
  // where the file lands.
  const int cut = std::max(entry.strName.lastIndexOf(QLatin1Char('/')), entry.strName.lastIndexOf(QLatin1Char('\\')));
  // cut is the last separator of either kind. For Name "x/y\z.dat" it is the backslash at index 3,
  // so folders is "x/y\" and Name becomes "z.dat".
  if (cut >= 0) {
    const QString folders = entry.strName.left(cut + 1);
    entry.strPath += QLatin1Char('/') + folders;
    entry.strName = entry.strName.mid(cut + 1);
    // strLocalPath is rebuilt from the checked folder plus the Name's folders and passed through
    // LocalFolder. strPath only gains '/' and the folders as listed.
    entry.strLocalPath = *LocalFolder(*localPath + folders);
  } else {
    entry.strLocalPath = *localPath;
  }
  // Neither cast loses value, since both numbers were bounded above.
  entry.crc32 = static_cast<unsigned int>(*crc);
  entry.size = static_cast<int>(*size);
  return QString();
}

QString DescribeFileEntry(const FileEntry& entry) {
  return QStringLiteral("Name=%1,Path=%2,ServerName=%3,ServerPath=%4,Hash=%5,Size=%6")
      .arg(entry.strName, entry.strPath, entry.strServerName, entry.strServerPath, entry.strHash, entry.strSize);
}
