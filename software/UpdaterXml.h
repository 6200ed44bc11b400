// The file list "Updater.xml" of a pack: GBK text, XML syntax, three levels of
// elements whose names are not examined (document, groups, files). Each file
// element gives one FileEntry from its attributes "Name", "Path", "ServerName",
// "ServerPath", "Hash", "Version", "Size" and "IsCompressed" (missing ones read as
// ""). Other nodes, deeper elements and the attributes of the upper levels are
// passed over. Pure and safe on any thread; the text comes from the server.
#pragma once

#include "software/FileEntry.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The entries in document order, each with bSkip 0; strServerPath and strLocalPath
// are `basePath` followed by "ServerPath" and "Path". Nothing when the text is not
// well-formed XML. An encoding named in the XML declaration plays no part.
std::optional<FileEntries> ParseUpdaterXml(const QByteArray& gbkText, const QString& basePath);

// Checks that an entry of a server's list can be downloaded safely, and fills what
// the download needs: strLocalPath becomes a folder below the download root
// (LocalFolder), crc32 and size the values of "Hash" (an unsigned 32-bit decimal)
// and "Size" (a decimal from 1 to INT_MAX). The names must name files inside their
// folders and no folder may climb out ("..") of the pack. A Name that holds folders
// of its own leaves them at the end of strPath and strLocalPath and keeps only the
// file's name. "" when the entry is usable, else what is wrong with it (the entry is
// then left unusable).
QString PrepareFileEntry(FileEntry& entry);

// "Name=... Path=..." of an entry, for log lines.
QString DescribeFileEntry(const FileEntry& entry);
