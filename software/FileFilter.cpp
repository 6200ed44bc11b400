/*
 * Marks the list entries whose installed copy already has the listed CRC.
 */
#include "software/FileFilter.h"

#include "software/DownloadPaths.h"

void MarkUnchangedFiles(FileEntries& entries, const QString& installDir, const FileCrc& crcOf) {
  for (const std::unique_ptr<FileEntry>& entry : entries) {
    const std::optional<QString> folder = LocalFolder(entry->strPath);
    if (!folder || !IsLocalFileName(entry->strName)) continue;
    QString name = entry->strName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const std::optional<unsigned int> crc = crcOf(installDir + *folder + name);
    // The match is on text, so a Hash written with leading zeros, such as "05" for 5, is never
    // skipped.
    if (crc && QString::number(*crc) == entry->strHash) entry->bSkip = 1;
  }
}
