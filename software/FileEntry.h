// One file of a pack's file list "Updater.xml".
#pragma once

#include <QString>

#include <memory>
#include <vector>

struct FileEntry {
  QString strServerPath;    // the pack's folder on the server followed by "ServerPath"
  QString strServerName;    // "ServerName": the packed file on the server
  QString strName;          // "Name": the unpacked file
  QString strLocalPath;     // the pack's local folder followed by "Path", below the download root
  QString strPath;          // "Path" as listed: the folder below the pack and the install folder
  QString strHash;          // "Hash": CRC-32 of the unpacked file, unsigned decimal
  QString strVersion;       // "Version", kept
  QString strSize;          // "Size": bytes the download transfers, decimal
  QString strIsCompressed;  // "IsCompressed", kept
  int bSkip = 0;            // 1: the installed copy matches; the file is not downloaded

  // Filled by PrepareFileEntry from strHash and strSize.
  unsigned int crc32 = 0;
  int size = 0;
};

using FileEntries = std::vector<std::unique_ptr<FileEntry>>;
