// The filter of an update pack's file list: files whose installed copy already has
// the listed CRC are not downloaded again.
#pragma once

#include "software/FileEntry.h"

#include <QString>

#include <functional>
#include <optional>

// CRC-32 of a file, nothing when it cannot be computed.
using FileCrc = std::function<std::optional<unsigned int>(const QString& path)>;

// For each entry: the installed copy is `installDir` (ending in '/') followed by
// "Path" (LocalFolder) and "Name"; when `crcOf` gives it a CRC whose unsigned
// decimal text equals "Hash", bSkip becomes 1. Entries whose Path or Name could
// leave the folder are not looked at. Runs without any lock.
void MarkUnchangedFiles(FileEntries& entries, const QString& installDir, const FileCrc& crcOf);
