/*
 * Character-level checks and plain formatting of values sent by the server; none of these
 * functions keeps any state.
 */
#include "net/PushFields.h"

#include <QDir>

#include <climits>

bool IsPlainSoftwareId(const QString& id) {
  if (id.isEmpty() || id.size() > 10) return false;
  for (const QChar ch : id) {
    if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
  }
  // Leading zeros are refused so that each id has one spelling: "07" fails, while "0" and "70"
  // pass.
  if (id.size() > 1 && id.front() == QLatin1Char('0')) return false;
  // Ten digits always fit in a long long, so this comparison cannot overflow; "2147483648" has ten
  // digits and fails here.
  return id.toLongLong() <= INT_MAX;
}

bool IsSafePathSegment(const QString& text) {
  // Any "..", even one inside a name such as "a..b", is refused.
  if (text.contains(QLatin1String(".."))) return false;
  for (const QChar ch : text) {
    if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch == QLatin1Char('?') || ch == QLatin1Char('#') ||
        ch == QLatin1Char('%') || ch.category() == QChar::Other_Control) {
      return false;
    }
  }
  return true;
}

bool IsPlainFileName(const QString& name) {
  return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String(".."));
}

bool IsInInstallFolder(const QString& program, const QString& exeName, const QString& installDir) {
  // Folder and name are joined with nothing in between, so installDir must end in its separator:
  // "C:/app/" with "x.exe" matches only "C:/app/x.exe".
  return !exeName.isEmpty() && IsPlainFileName(exeName) && QDir::isAbsolutePath(installDir) &&
         program == installDir + exeName;
}

QString NoticePageLink(const QString& sendDate, const QString& filePath) {
  return QStringLiteral("/web/%1/%2.html").arg(sendDate, filePath);
}

// 1048576 is the number of bytes in one MiB: 3670016 bytes gives "3.50M".
QString SoftSizeText(double bytes) { return QString::asprintf("%.2fM", bytes / 1048576.0); }
