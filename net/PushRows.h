// The rows the push server sends, one at a time: a pushed notice (20520) or a
// software list entry (51029), read from the unpacker's current row. Each decoder
// reads only the row and what it is handed; any thread.
//
// A row with a field that could leave its place (an id that is no plain number, a
// page link or program name that climbs out of its folder) is dropped or emptied,
// with a log line.
#pragma once

#include "net/CommonNotice.h"
#include "software/SoftwareInfo.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class N4Unpacker;

// What the software table records of one client program.
struct InstalledSoftware {
  int state = SOFT_STATE_NOT_INSTALLED;
  QString version;
};

// What the notice filters read beyond the row. An empty function reads as a table
// that lists nothing and as no stock codes.
struct NoticeSources {
  // The record of `softId`; nullopt when the table does not list it.
  std::function<std::optional<InstalledSoftware>(const QString& softId)> installed;
  // The user's stock codes (asked only for stock news).
  std::function<QString()> stockCodes;
};

// The current row of a 20520 body as a notice, or null when it is dropped: stock
// news on a code the user does not follow, an upgrade of a program not installed or
// already current (or of the program itself, "1000"), an unknown kind.
std::unique_ptr<CommonNotice> DecodeNoticeRow(N4Unpacker* unpacker, const NoticeSources& sources);

// The current row of a 51029 answer: the record's server fields, and the pack size
// in bytes as sent (one that is no finite number reads as 0). "l_serial_no",
// "l_soft_type" and "vc_soft_buildcomp" fill nothing.
struct SoftwareRow {
  SoftwareInfo info;
  double sizeBytes = 0.0;
};
SoftwareRow DecodeSoftwareRow(N4Unpacker* unpacker);

// The log line of a software row, every field as received.
QString SoftwareRowText(const SoftwareRow& row);

// Whether a software row goes into the table: not when its id is no plain number. A
// program file name with a path is emptied. Both logged.
bool KeepSoftwareRow(SoftwareInfo& info);
