/*
 * Builds the software text from the software table, one Func entry per row in iteration order,
 * then drops the trailing comma and closes the brace. CurrentSoftwareText holds the manager's
 * recursive table lock only while the text is built.
 */
#include "app/SoftwareText.h"

#include "software/CSoftwareMgr.h"

#include <mutex>

namespace {

// "yyyymmdd" as "yyyy年mm月dd日"; a date of any other length as it stands.
QString ShownDate(const QString& buildDate) {
  // An 8-character date splits 4+2+2 into year, month and day; any other length, the empty string
  // included, is returned unchanged.
  if (buildDate.size() != 8) return buildDate;
  return QStringLiteral("%1年%2月%3日").arg(buildDate.mid(0, 4), buildDate.mid(4, 2), buildDate.mid(6, 2));
}

}  // namespace

QString BuildSoftwareText(const SoftwareTable& table) {
  QString text = QStringLiteral("{");
  for (const auto& entry : table) {
    const SoftwareInfo& info = *entry.second;
    // The multi-argument arg() substitutes all six values in one pass, so a "%1"-like sequence
    // inside a value is not replaced again.
    text += QStringLiteral("Func%1:[{date:\"%2\",size:\"%3\",downcount:\"%4\",md5:\"%5\",status:\"%6\"}],")
                .arg(info.strSoftId, ShownDate(info.strBuildDate), info.strSoftSize, info.strDownNumber,
                     info.strExeMd5, QString::number(info.nState));
  }
  // Only a non-empty table leaves a trailing comma, so an empty table yields "{}".
  if (text.endsWith(QLatin1Char(','))) text.chop(1);
  return text + QLatin1Char('}');
}

QString CurrentSoftwareText() {
  CSoftwareMgr* software = CSoftwareMgr::GetInstance();
  std::lock_guard<std::recursive_mutex> lock(software->GetTableLock());
  return BuildSoftwareText(software->GetSoftwareTable());
}
