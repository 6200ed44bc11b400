#include "net/ConnectMgr.h"

#include "n4sdk/n4packer.h"
#include "net/CommonNotice.h"
#include "net/PushFields.h"
#include "platform/Gbk.h"
#include "platform/Log.h"
#include "software/CSoftwareMgr.h"
#include "software/CompareVersion.h"

#include <QDebug>

#include <cmath>
#include <cstdint>
#include <mutex>

namespace {

// The race's user value and the context of the link's handlers; nothing reads it.
void* const kLinkContext = reinterpret_cast<void*>(static_cast<intptr_t>(0x4c4e4b));

std::atomic<CConnectMgr*> g_instance{nullptr};
std::atomic<N4Config*> g_siteInfo{nullptr};  // one reference

std::mutex g_codesReaderLock;  // guards g_codesReader
std::function<QString()> g_codesReader;

// Set by the process's first software list.
std::atomic<bool> g_firstListDecoded{false};

QString ReadStockCodes() {
  std::function<QString()> reader;
  {
    std::lock_guard<std::mutex> guard(g_codesReaderLock);
    reader = g_codesReader;
  }
  return reader ? reader() : QString();
}

// A text field of the current row; missing or null reads as "".
QString Text(N4Unpacker* unpacker, const char* name) {
  const char* text = unpacker->GetFieldString(name);
  return text ? quillon::fromGbk(QByteArray(text)) : QString();
}

// A software id of a notice: "" (none sent) or a plain number.
bool NoticeIdUsable(const QString& softId, int kind) {
  if (softId.isEmpty() || IsPlainSoftwareId(softId)) return true;
  QLOG_INFO(QStringLiteral("[主推相关]公告的软件编号不是数字，丢弃：c_indextype=%1").arg(kind));
  return false;
}

// Kinds 2 and 16: title, summary, page link; a hold of 0 becomes 60 s.
std::unique_ptr<CommonNotice> PageNotice(N4Unpacker* unpacker, int kind) {
  const QString sendDate = Text(unpacker, "l_send_date");
  const QString filePath = Text(unpacker, "vc_filepath");
  if (!IsSafePathSegment(sendDate) || !IsSafePathSegment(filePath)) {
    QLOG_INFO(QStringLiteral("[主推相关]公告页面路径不安全，丢弃：c_indextype=%1").arg(kind));
    return nullptr;
  }
  auto notice = std::make_unique<CommonNotice>();
  notice->SetType(kind);
  notice->strInfo1 = Text(unpacker, "vc_title");
  notice->strInfo2 = Text(unpacker, "vc_sub_content");
  notice->strInfo3 = NoticePageLink(sendDate, filePath);
  const int seconds = ClampCloseSeconds(unpacker->GetFieldInt("l_close_second"));
  notice->nCloseSecond = seconds == 0 ? 60 : seconds;
  return notice;
}

// Kinds 32 and 64: software id, title, summary; the hold as clamped.
std::unique_ptr<CommonNotice> SoftwareNotice(N4Unpacker* unpacker, int kind, const QString& softId) {
  auto notice = std::make_unique<CommonNotice>();
  notice->SetType(kind);
  notice->strInfo1 = softId;
  notice->strInfo2 = Text(unpacker, "vc_title");
  notice->strInfo3 = Text(unpacker, "vc_sub_content");
  notice->nCloseSecond = ClampCloseSeconds(unpacker->GetFieldInt("l_close_second"));
  return notice;
}

std::unique_ptr<CommonNotice> UpdateNotice(N4Unpacker* unpacker) {
  const QString softId = Text(unpacker, "vc_softid");
  if (!NoticeIdUsable(softId, NOTICE_TYPE_UPDATE)) return nullptr;
  bool known = false;
  int state = SOFT_STATE_NOT_INSTALLED;
  QString installedVersion;
  {
    CSoftwareMgr* table = CSoftwareMgr::GetInstance();
    std::lock_guard<std::recursive_mutex> guard(table->GetTableLock());
    if (const SoftwareInfo* record = table->FindSoftware(softId)) {
      known = true;
      state = record->nState;
      installedVersion = record->strInstalledVersion;
    }
  }
  if (known) {
    if (state == SOFT_STATE_NOT_INSTALLED) {
      QLOG_INFO(QStringLiteral("[主推相关]升级软件本地没有安装，则不提示"));
      return nullptr;
    }
    if (CompareVersion(installedVersion, Text(unpacker, "vc_soft_version")) == SOFT_STATE_LATEST) {
      QLOG_INFO(QStringLiteral("[主推相关]本地软件已经是最新版本，则不提示"));
      return nullptr;
    }
  }
  if (softId == QLatin1String("1000")) return nullptr;
  std::unique_ptr<CommonNotice> notice = SoftwareNotice(unpacker, NOTICE_TYPE_UPDATE, softId);
  if (notice->nCloseSecond == 0) notice->nCloseSecond = 86400;
  return notice;
}

// The current row of a 20520 body as a notice, or null when it is dropped.
std::unique_ptr<CommonNotice> DecodeNoticeRow(N4Unpacker* unpacker) {
  switch (const int kind = unpacker->GetFieldInt("c_indextype")) {
    case NOTICE_TYPE_COMPANY:
      QLOG_INFO(QStringLiteral("[主推相关]收到公司公告"));
      return PageNotice(unpacker, kind);
    case NOTICE_TYPE_ZIXUN: {
      QLOG_INFO(QStringLiteral("[主推相关]收到个股资讯公告"));
      const QString code = Text(unpacker, "vc_code");
      if (code.isEmpty() || !ReadStockCodes().contains(code)) return nullptr;
      return PageNotice(unpacker, kind);
    }
    case NOTICE_TYPE_UPDATE:
      QLOG_INFO(QStringLiteral("[主推相关]收到软件升级公告"));
      return UpdateNotice(unpacker);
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

QString Number(int value) { return QString::number(value); }

// The current row of a 51029 answer into the table. "l_serial_no", "l_soft_type"
// and "vc_soft_buildcomp" fill nothing.
void DecodeSoftwareRow(N4Unpacker* unpacker) {
  SoftwareInfo info;
  info.strSoftId = Text(unpacker, "vc_soft_id");
  info.strSoftName = Text(unpacker, "vc_soft_name");
  info.strExeName = Text(unpacker, "vc_sofr_exename");
  info.strSoftVersion = Text(unpacker, "vc_soft_version");
  info.strNewPackVersion = Text(unpacker, "vc_newpacksoft_version");
  double size = unpacker->GetFieldDouble("l_soft_size");
  if (!std::isfinite(size)) size = 0.0;
  info.strSoftSize = SoftSizeText(size);
  info.strBuildDate = Number(unpacker->GetFieldInt("l_soft_builddate"));
  info.strNewPackDownPath = Text(unpacker, "vc_newpack_downpath");
  info.strUpdatePackDownPath = Text(unpacker, "vc_updatepack_downpath");
  const int downNumber = unpacker->GetFieldInt("l_downnumber");
  info.strDownNumber = Number(downNumber);
  info.strRegeditPath = Text(unpacker, "vc_soft_regeditpath");
  info.strExeMd5 = Text(unpacker, "vc_softexefile_md5");
  info.strInstallPro = Text(unpacker, "c_soft_installpro");
  info.strNewPackXmlCrc = Text(unpacker, "vc_newpack_xmlcrccode");
  info.strNewPackXmlSize = Number(unpacker->GetFieldInt("l_newpack_xmlsize"));
  info.strUpdatePackXmlCrc = Text(unpacker, "vc_updatepack_xmlcrccode");
  info.strUpdatePackXmlSize = Number(unpacker->GetFieldInt("l_updatepack_xmlsize"));

  // Joined, not arg()-ed: a "%1" in a server text stays as it is.
  const QChar tab(QLatin1Char('\t'));
  QLOG_INFO(QStringLiteral("[软件信息相关]收到服务器软件信息为：vc_soft_id=") + info.strSoftId +
            QStringLiteral(",vc_soft_name=") + info.strSoftName + QStringLiteral(",vc_sofr_exename=") +
            info.strExeName + QStringLiteral(",vc_soft_version=") + info.strSoftVersion +
            QStringLiteral(",vc_soft_newpack_version=") + info.strNewPackVersion + QStringLiteral(",l_soft_size=") +
            QString::number(size, 'g', 6) + QStringLiteral(",vc_newpack_downpath=") + info.strNewPackDownPath +
            QStringLiteral(",vc_updatepack_downpath=") + info.strUpdatePackDownPath +
            QStringLiteral(",l_downnumber=") + info.strDownNumber + QStringLiteral(",vc_soft_regeditpath=") +
            info.strRegeditPath + QLatin1Char(',') + tab + QStringLiteral("c_soft_installpro=") + info.strInstallPro +
            QStringLiteral(",vc_newpack_xmlcrccode=") + info.strNewPackXmlCrc + QStringLiteral(",l_newpack_xmlsize=") +
            info.strNewPackXmlSize + QStringLiteral(",vc_updatepack_xmlcrccode=") + info.strUpdatePackXmlCrc +
            QLatin1Char(',') + tab + QStringLiteral("l_updatepack_xmlsize=") + info.strUpdatePackXmlSize);

  if (!IsPlainSoftwareId(info.strSoftId)) {
    QLOG_INFO(QStringLiteral("[软件信息相关]软件编号不是数字，不保存这条软件信息"));
    return;
  }
  if (!IsPlainFileName(info.strExeName)) {
    QLOG_INFO(QStringLiteral("[软件信息相关]程序文件名带有路径，置空：vc_soft_id=") + info.strSoftId);
    info.strExeName.clear();
  }
  CSoftwareMgr::GetInstance()->AddOrUpdateSoftware(info);
}

// Takes the link's handlers off a connection.
void ClearLinkHandlers(N4Connection* connection) {
  SetCloseHandler(connection, nullptr, nullptr);
  SetReceiveHandler(connection, nullptr, nullptr);
  SetErrorHandler(connection, nullptr, nullptr);
}

}  // namespace

void CConnectMgr::SetStockCodesReader(std::function<QString()> reader) {
  std::lock_guard<std::mutex> guard(g_codesReaderLock);
  g_codesReader = std::move(reader);
}

void CConnectMgr::SetSiteInfoConfig(N4Config* siteInfo) {
  if (siteInfo) siteInfo->AddRef();
  if (N4Config* previous = g_siteInfo.exchange(siteInfo)) previous->Release();
}

CConnectMgr* CConnectMgr::GetInstance(QObject* receiver) {
  if (CConnectMgr* instance = g_instance.load()) return instance;
  auto* instance = new CConnectMgr(receiver);
  instance->ConnectSignals();
  // Published before the race starts: its callbacks find the object through here.
  g_instance.store(instance);
  instance->start_speed();
  return instance;
}

CConnectMgr::CConnectMgr(QObject* receiver) : receiver_(receiver) {
  qRegisterMetaType<CommonNotice*>("CommonNotice*");
}

void CConnectMgr::ConnectSignals() {
  if (receiver_) {
    connect(this, SIGNAL(OnReceiveAutopushMsg(CommonNotice*)), receiver_, SLOT(OnReceiveAutopushMsg(CommonNotice*)),
            Qt::QueuedConnection);
    connect(this, SIGNAL(SendReqToServer()), receiver_, SLOT(SendReqToServer()), Qt::QueuedConnection);
    connect(this, SIGNAL(UpdateSoftwareIconStatus(bool)), receiver_, SLOT(UpdateSoftwareIconStatus(bool)),
            Qt::QueuedConnection);
    connect(this, SIGNAL(signals_DownloadQuillonUpdateFile()), receiver_, SLOT(slots_DownloadQuillonUpdateFile()),
            Qt::QueuedConnection);
  }
  connect(this, &CConnectMgr::signals_ConnectToServer, this, &CConnectMgr::slots_ConnectToServer,
          Qt::QueuedConnection);
}

void CConnectMgr::LoadServerConfigs() {
  N4Config* siteInfo = g_siteInfo.load();
  const int count = siteInfo ? siteInfo->GetInt("siteinfo", "servercount", 0) : 0;
  for (int i = 1; i <= count; ++i) {
    const QByteArray key = QByteArrayLiteral("server") + QByteArray::number(i);
    const char* address = siteInfo->GetString("siteinfo", key.constData(), nullptr);
    N4Ref<N4Config> settings = HoldN4(NewConfig());
    if (!settings) continue;
    settings->SetString("n4sdk", "servers", address);
    settings->SetString("safe", "safe_level", "none");
    settings->SetInt("n4sdk", "heartbeat_time", 5);
    serverSettings_.push_back(std::move(settings));
  }
}

void CConnectMgr::start_speed() {
  LoadServerConfigs();
  race_.reset(CreateSpeedTest());
  raceSettings_ = HoldN4(NewConfig());
  if (raceSettings_) {
    raceSettings_->SetInt("speed", "speed_mode", 1);
    raceSettings_->SetString("speed", "timeout", "3000");
    raceSettings_->SetString("speed", "on_line_rate_max", "0.0");
    raceSettings_->SetString("speed", "on_line_rate_multiple", "10000");
  }
  QLOG_INFO(QStringLiteral("[网络连接]CConnectMgr::启动测速 start_speed begin"));
  StartRace();
  QLOG_INFO(QStringLiteral("[网络连接]CConnectMgr::启动测速 start_speed end"));
}

void CConnectMgr::StartRace() {
  if (!race_ || !raceSettings_) return;
  std::vector<N4Config*> servers;
  for (const N4Ref<N4Config>& settings : serverSettings_) servers.push_back(settings.get());
  race_->start(raceSettings_.get(), servers.data(), static_cast<int>(servers.size()), on_speed_ok, on_speed_fail,
               kLinkContext);
}

void CConnectMgr::ReConnectToServer() {
  QLOG_INFO(QStringLiteral("[网络连接]CConnectMgr::ReConnectToServer 断线重连"));
  StartRace();
}

void CConnectMgr::slots_ConnectToServer() {
  N4Connection* live = live_.load();
  if (live && live_.compare_exchange_strong(live, nullptr)) DropConnection(live);
  ReConnectToServer();
}

void CConnectMgr::DropConnection(N4Connection* connection) {
  ClearLinkHandlers(connection);
  connection->Close();
  connection->Release();
}

int CConnectMgr::on_speed_ok(N4Config*, N4Connection* connection, N4Config*, void*) {
  CConnectMgr* self = GetInstance();
  QLOG_INFO(QStringLiteral("[网络连接]CConnectMgr::on_speed_ok 服务器连接成功"));
  qDebug() << "-------------------";
  qDebug() << "CConnectMgr::on_speed_ok 服务器连接成功";
  qDebug() << "++++";
  connection->AddRef();
  N4Connection* replaced = self->live_.exchange(connection);
  SetCloseHandler(connection, on_connection_event, kLinkContext);
  SetReceiveHandler(connection, on_received_fn, kLinkContext);
  SetErrorHandler(connection, on_error_fn, kLinkContext);
  if (replaced == connection) {
    // Won again: only the second reference goes.
    QMetaObject::invokeMethod(self, [replaced] { replaced->Release(); }, Qt::QueuedConnection);
  } else if (replaced) {
    // A caller on the GUI thread may still hold it from GetConnection: drop it there.
    QMetaObject::invokeMethod(self, [self, replaced] { self->DropConnection(replaced); }, Qt::QueuedConnection);
  }
  emit self->SendReqToServer();
  return 0;
}

void CConnectMgr::on_speed_fail(N4Connection*, N4Config* settings, void*) {
  const QString number = settings ? QString::fromLatin1(settings->GetString("speed", "error_no", "")) : QString();
  const QString info = settings ? quillon::fromGbk(settings->GetString("speed", "error_info", "")) : QString();
  QLOG_INFO(QStringLiteral("[网络连接]测速失败: error_no: %1, error_info: %2").arg(number, info));
}

void CConnectMgr::on_connection_event(N4Connection* connection, N4Config*, void*) {
  CConnectMgr* self = GetInstance();
  if (self->live_.load() != connection) return;  // a replaced connection's last word
  QLOG_INFO(QStringLiteral("[网络连接]CConnectMgr::on_connection_event 断线回调"));
  self->ReportLost(connection);
}

void CConnectMgr::on_error_fn(N4Connection* connection, int, const char*, void*) {
  CConnectMgr* self = GetInstance();
  if (self->live_.load() != connection) return;
  QLOG_INFO(QStringLiteral("[网络连接]CConnectMgr::on_error_fn 主推后台连接断了，重新连接"));
  self->ReportLost(connection);
}

// The GUI thread decides with the lost connection in hand: a winner stored after the
// report was queued stays live (the connection it replaced is being dropped anyway).
// The reference keeps the address from naming another connection meanwhile.
void CConnectMgr::ReportLost(N4Connection* connection) {
  connection->AddRef();
  QMetaObject::invokeMethod(
      this,
      [this, connection] {
        N4Connection* expected = connection;
        if (live_.compare_exchange_strong(expected, nullptr)) {
          DropConnection(connection);
          ReConnectToServer();
        }
        connection->Release();
      },
      Qt::QueuedConnection);
}

void CConnectMgr::on_received_fn(N4Connection*, N4Message* message, void*) {
  const int functionId = message->GetItem(TAG_FUNCTION_ID)->GetInt(0);
  int length = 0;
  const void* body = message->GetItem(TAG_MESSAGE_BODY)->GetRawData(&length, 0);
  if (length <= 0) {
    qDebug() << "data_len == 0";
    return;
  }
  qDebug() << "data_len=" << length;
  const N4Ref<N4Unpacker> unpacker = HoldN4(NewUnPacker(body, length));
  if (!unpacker) return;
  GetInstance()->DispatchPacket(unpacker.get(), functionId);
}

void CConnectMgr::DispatchPacket(N4Unpacker* unpacker, int functionId) {
  switch (functionId) {
    case FUNC_SOFTWARE_INFO:
      QLOG_INFO(QStringLiteral("[主推相关]收到软件信息返回包"));
      ParseSoftwareInfo(unpacker);
      break;
    case FUNC_PUSH_NOTICE:
      QLOG_INFO(QStringLiteral("[主推相关]收到主推包"));
      ParsePushPacket(unpacker);
      break;
    case FUNC_HEARTBEAT:
      // The receiver is reached on the GUI thread, where it lives and may go away.
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (receiver_) {
              QMetaObject::invokeMethod(receiver_, "SetHeartbeatAnswered", Qt::DirectConnection, Q_ARG(bool, true));
            }
          },
          Qt::QueuedConnection);
      break;
    case FUNC_SUBSCRIBE:
      QLOG_INFO(QStringLiteral("[主推相关]主推订阅成功，收到返回包"));
      break;
    default:
      break;  // e.g. the load answers on the winning connection
  }
}

void CConnectMgr::ParsePushPacket(N4Unpacker* unpacker) {
  unpacker->SelectResultSet(0);
  const bool received = receivers(SIGNAL(OnReceiveAutopushMsg(CommonNotice*))) > 0;
  for (; !unpacker->IsEndOfRows(); unpacker->NextRow()) {
    std::unique_ptr<CommonNotice> notice = DecodeNoticeRow(unpacker);
    // The receiver frees what it is given; with none, nobody would.
    if (notice && received) emit OnReceiveAutopushMsg(notice.release());
  }
}

void CConnectMgr::ParseSoftwareInfo(N4Unpacker* unpacker) {
  unpacker->SelectResultSet(0);
  const int rows = unpacker->GetRowCount();
  for (int row = 0; row < rows; ++row, unpacker->NextRow()) DecodeSoftwareRow(unpacker);
  emit UpdateSoftwareIconStatus(true);
  if (!g_firstListDecoded.exchange(true)) emit signals_DownloadQuillonUpdateFile();
}
