// Checks and conversions for the texts and numbers the push server sends, before
// they are stored or handed on. Pure functions; safe on any thread.
#pragma once

#include <QString>

// A software id that can cross into the download library as an int: plain decimal
// digits, no sign, no leading zero ("0" itself is one), at most INT32_MAX.
bool IsPlainSoftwareId(const QString& id);

// Text that stays one segment of a web path: no '/', '\', "..", '?', '#', '%' and no
// control characters. The empty text passes (it names nothing outside the folder).
bool IsSafePathSegment(const QString& text);

// A program file name that stays inside its install folder: no '/', '\' or "..".
bool IsPlainFileName(const QString& name);

// A client program that may be started: the install folder's own file of the
// client's name (a plain file name, an absolute folder, the program exactly folder
// + name). The name comes from the server and must not reach a file in a subfolder
// or elsewhere.
bool IsInInstallFolder(const QString& program, const QString& exeName, const QString& installDir);

// "/web/<date>/<file>.html", the page of a news or company notice.
QString NoticePageLink(const QString& sendDate, const QString& filePath);

// The size of a pack in bytes as the software list shows it: MiB with two decimals
// and "M" ("3.50M").
QString SoftSizeText(double bytes);
