/*
 * Decodes the server's answers one row at a time. A notice row is dispatched on its kind, checked,
 * and filtered against the user's stock codes and the installed-software lookup in NoticeSources;
 * it then either becomes a CommonNotice or yields null. A software row is read into a SoftwareRow,
 * turned into a log line, and checked by KeepSoftwareRow before it is stored. Every text field is
 * decoded from GBK.
 */
#include "net/PushRows.h"

#include "n4sdk/n4packer.h"
#include "net/PushFields.h"
#include "platform/Gbk.h"
#include "platform/Log.h"
#include "software/CompareVersion.h"

#include <cmath>

namespace {

// A text field of the current row; missing or null reads as "".
QString Text(N4Unpacker* unpacker, const char* name) {
  const char* text = unpacker->GetFieldString(name);
  // A null pointer gives the empty text, so callers never test for null.
  return text ? quillon::fromGbk(QByteArray(text)) : QString();
}

QString Number(int value) { return QString::number(value); }

// A software id of a notice: "" (none sent) or a plain number.
bool NoticeIdUsable(const QString& softId, int kind) {
  // An empty id passes; the checks that follow see it just as it is.
  if (softId.isEmpty() || IsPlainSoftwareId(softId)) return true;
  QLOG_INFO(QStringLiteral("[主推相关]公告的软件编号不是数字，丢弃：c_indextype=%1").arg(kind));
  return false;
}

// Kinds 2 and 16: title, summary, page link; a hold of 0 becomes 60 s.
std::unique_ptr<CommonNotice> PageNotice(N4Unpacker* unpacker, int kind) {
  const QString sendDate = Text(unpacker, "l_send_date");
  const QString filePath = Text(unpacker, "vc_filepath");
  // Both parts must pass before a notice is made: a file path "../x" fails, while an empty date
  // passes and yields "/web//x.html".
  if (!IsSafePathSegment(sendDate) || !IsSafePathSegment(filePath)) {
    QLOG_INFO(QStringLiteral("[主推相关]公告页面路径不安全，丢弃：c_indextype=%1").arg(kind));
    return nullptr;
  }
  auto notice = std::make_unique<CommonNotice>();
  notice->SetType(kind);
  notice->strInfo1 = Text(unpacker, "vc_title");
  notice->strInfo2 = Text(unpacker, "vc_sub_content");
  notice->strInfo3 = NoticePageLink(sendDate, filePath);
  const int seconds = unpacker->GetFieldInt("l_close_second");
  // Only an exact 0 is replaced; a negative hold is kept as sent.
  notice->nCloseSecond = seconds == 0 ? 60 : seconds;
  return notice;
}

// Kinds 32 and 64: software id, title, summary; the hold as sent (the pop-up bounds
// it by what its timer can hold).
std::unique_ptr<CommonNotice> SoftwareNotice(N4Unpacker* unpacker, int kind, const QString& softId) {
  auto notice = std::make_unique<CommonNotice>();
  notice->SetType(kind);
  notice->strInfo1 = softId;
  notice->strInfo2 = Text(unpacker, "vc_title");
  notice->strInfo3 = Text(unpacker, "vc_sub_content");
  // No default is applied here: UpdateNotice turns a 0 into 86400 s, while a switch notice keeps
  // the 0.
  notice->nCloseSecond = unpacker->GetFieldInt("l_close_second");
  return notice;
}

std::unique_ptr<CommonNotice> UpdateNotice(N4Unpacker* unpacker, const NoticeSources& sources) {
  const QString softId = Text(unpacker, "vc_softid");
  if (!NoticeIdUsable(softId, NOTICE_TYPE_UPDATE)) return nullptr;
  // Without a lookup, or without a record for the id, both the install check and the version check
  // are skipped and the notice goes on.
  const std::optional<InstalledSoftware> record = sources.installed ? sources.installed(softId) : std::nullopt;
  if (record) {
    if (record->state == SOFT_STATE_NOT_INSTALLED) {
      QLOG_INFO(QStringLiteral("[主推相关]升级软件本地没有安装，则不提示"));
      return nullptr;
    }
    // Only a result of SOFT_STATE_LATEST suppresses the notice; any other comparison result lets
    // it through.
    if (CompareVersion(record->version, Text(unpacker, "vc_soft_version")) == SOFT_STATE_LATEST) {
      QLOG_INFO(QStringLiteral("[主推相关]本地软件已经是最新版本，则不提示"));
      return nullptr;
    }
  }
  // Id "1000" is always dropped, after the checks above and their log lines.
  if (softId == QLatin1String("1000")) return nullptr;
  std::unique_ptr<CommonNotice> notice = SoftwareNotice(unpacker, NOTICE_TYPE_UPDATE, softId);
  if (notice->nCloseSecond == 0) notice->nCloseSecond = 86400;
  return notice;
}

}  // namespace

std::unique_ptr<CommonNotice> DecodeNoticeRow(N4Unpacker* unpacker, const NoticeSources& sources) {
  // Any kind without a case returns null and logs nothing.
  switch (const int kind = unpacker->GetFieldInt("c_indextype")) {
    case NOTICE_TYPE_COMPANY:
      QLOG_INFO(QStringLiteral("[主推相关]收到公司公告"));
      return PageNotice(unpacker, kind);
    case NOTICE_TYPE_ZIXUN: {
      QLOG_INFO(QStringLiteral("[主推相关]收到个股资讯公告"));
      const QString code = Text(unpacker, "vc_code");
      // The reader is called once per notice. QString::contains is a substring match, so "600" is
      // found inside a code list holding "600519". An empty code or a missing reader drops the
      // notice.
      if (code.isEmpty() || !sources.stockCodes || !sources.stockCodes().contains(code)) return nullptr;
      return PageNotice(unpacker, kind);
    }
    case NOTICE_TYPE_UPDATE:
      QLOG_INFO(QStringLiteral("[主推相关]收到软件升级公告"));
      return UpdateNotice(unpacker, sources);
    case NOTICE_TYPE_SWITCH: {
      QLOG_INFO(QStringLiteral("[主推相关]收到灾备切换公告"));
      const QString softId = Text(unpacker, "vc_softid");
      if (!NoticeIdUsable(softId, kind)) return nullptr;
      return SoftwareNotice(unpacker, kind, softId);
    }
    default:
      return nullptr;
  }
}

SoftwareRow DecodeSoftwareRow(N4Unpacker* unpacker) {
  SoftwareRow row;
  SoftwareInfo& info = row.info;
  info.strSoftId = Text(unpacker, "vc_soft_id");
  info.strSoftName = Text(unpacker, "vc_soft_name");
  info.strExeName = Text(unpacker, "vc_sofr_exename");
  info.strSoftVersion = Text(unpacker, "vc_soft_version");
  info.strNewPackVersion = Text(unpacker, "vc_newpacksoft_version");
  // A NaN or infinite size is stored as 0, so the size text reads "0.00M" and the log shows 0.
  const double size = unpacker->GetFieldDouble("l_soft_size");
  row.sizeBytes = std::isfinite(size) ? size : 0.0;
  info.strSoftSize = SoftSizeText(row.sizeBytes);
  // Integer fields are kept as decimal text, like the rest of SoftwareInfo.
  info.strBuildDate = Number(unpacker->GetFieldInt("l_soft_builddate"));
  info.strNewPackDownPath = Text(unpacker, "vc_newpack_downpath");
  info.strUpdatePackDownPath = Text(unpacker, "vc_updatepack_downpath");
  info.strDownNumber = Number(unpacker->GetFieldInt("l_downnumber"));
  info.strRegeditPath = Text(unpacker, "vc_soft_regeditpath");
  info.strExeMd5 = Text(unpacker, "vc_softexefile_md5");
  info.strInstallPro = Text(unpacker, "c_soft_installpro");
  info.strNewPackXmlCrc = Text(unpacker, "vc_newpack_xmlcrccode");
  info.strNewPackXmlSize = Number(unpacker->GetFieldInt("l_newpack_xmlsize"));
  info.strUpdatePackXmlCrc = Text(unpacker, "vc_updatepack_xmlcrccode");
  info.strUpdatePackXmlSize = Number(unpacker->GetFieldInt("l_updatepack_xmlsize"));
  return row;
}

// Joined, not arg()-ed: a "%1" in a server text stays as it is.
QString SoftwareRowText(const SoftwareRow& row) {
  const SoftwareInfo& info = row.info;
  const QChar tab(QLatin1Char('\t'));
  // The size is printed from the checked byte count with six significant digits, not from the MiB
  // text.
  return QStringLiteral("[软件信息相关]收到服务器软件信息为：vc_soft_id=") + info.strSoftId +
         QStringLiteral(",vc_soft_name=") + info.strSoftName + QStringLiteral(",vc_sofr_exename=") + info.strExeName +
         QStringLiteral(",vc_soft_version=") + info.strSoftVersion + QStringLiteral(",vc_soft_newpack_version=") +
         info.strNewPackVersion + QStringLiteral(",l_soft_size=") + QString::number(row.sizeBytes, 'g', 6) +
         QStringLiteral(",vc_newpack_downpath=") + info.strNewPackDownPath + QStringLiteral(",vc_updatepack_downpath=") +
         info.strUpdatePackDownPath + QStringLiteral(",l_downnumber=") + info.strDownNumber +
         QStringLiteral(",vc_soft_regeditpath=") + info.strRegeditPath + QLatin1Char(',') + tab +
         QStringLiteral("c_soft_installpro=") + info.strInstallPro + QStringLiteral(",vc_newpack_xmlcrccode=") +
         info.strNewPackXmlCrc + QStringLiteral(",l_newpack_xmlsize=") + info.strNewPackXmlSize +
         QStringLiteral(",vc_updatepack_xmlcrccode=") + info.strUpdatePackXmlCrc + QLatin1Char(',') + tab +
         QStringLiteral("l_updatepack_xmlsize=") + info.strUpdatePackXmlSize;
}

bool KeepSoftwareRow(SoftwareInfo& info) {
  // A bad id rejects the whole row, whereas a bad program name only clears that field and the row
  // is kept.
  if (!IsPlainSoftwareId(info.strSoftId)) {
    QLOG_INFO(QStringLiteral("[软件信息相关]软件编号不是数字，不保存这条软件信息"));
    return false;
  }
  if (!IsPlainFileName(info.strExeName)) {
    QLOG_INFO(QStringLiteral("[软件信息相关]程序文件名带有路径，置空：vc_soft_id=") + info.strSoftId);
    // With the name empty, IsInInstallFolder later refuses to start this client.
    info.strExeName.clear();
  }
  return true;
}
