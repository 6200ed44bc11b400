/*
 * Keeps one live push connection, chosen by a speed race over the servers listed in the site info
 * config, and turns its packets into Qt signals for a receiver object. GetInstance builds the
 * singleton, wires its signals, publishes it, then starts the race; the race's static callbacks
 * find the object through g_instance. on_speed_ok stores each winner in live_ with one added
 * reference and installs the link handlers. Close and error on the live connection go through
 * ReportLost, which on the GUI thread clears live_, drops the connection and races again. Received
 * bodies are dispatched by function id to the software table, notice pop-ups or the heartbeat
 * method.
 */
#include "net/ConnectMgr.h"

#include "n4sdk/n4packer.h"
#include "net/CommonNotice.h"
#include "net/PushRows.h"
#include "platform/Gbk.h"
#include "platform/Log.h"
#include "software/CSoftwareMgr.h"

#include <QDebug>
#include <QMetaMethod>

#include <cstdint>
#include <mutex>
#include <optional>

namespace {

// The race's user value and the context of the link's handlers; nothing reads it.
void* const kLinkContext = reinterpret_cast<void*>(static_cast<intptr_t>(0x4c4e4b));

std::atomic<CConnectMgr*> g_instance{nullptr};
// The reference is taken and given back by SetSiteInfoConfig.
std::atomic<N4Config*> g_siteInfo{nullptr};  // one reference

std::mutex g_codesReaderLock;  // guards g_codesReader
std::function<QString()> g_codesReader;

// What the receiver is called with when a heartbeat is answered.
const char* const kHeartbeatAnswered = "SetHeartbeatAnswered(bool)";

// Set by the process's first software list.
std::atomic<bool> g_firstListDecoded{false};

QString ReadStockCodes() {
  std::function<QString()> reader;
  {
    std::lock_guard<std::mutex> guard(g_codesReaderLock);
    // The reader is copied under the lock and called outside it, so a reader that itself calls
    // SetStockCodesReader does not block on this mutex.
    reader = g_codesReader;
  }
  // With no reader set, the codes are an empty string.
  return reader ? reader() : QString();
}

// The software table's record of `softId`, read under its lock.
std::optional<InstalledSoftware> InstalledInTable(const QString& softId) {
  CSoftwareMgr* table = CSoftwareMgr::GetInstance();
  // The fields are copied while the lock is held, so the returned value does not point into the
  // table; a missing id gives nullopt.
  std::lock_guard<std::recursive_mutex> guard(table->GetTableLock());
  const SoftwareInfo* record = table->FindSoftware(softId);
  if (!record) return std::nullopt;
  return InstalledSoftware{record->nState, record->strInstalledVersion};
}

// Takes the link's handlers off a connection.
void ClearLinkHandlers(N4Connection* connection) {
  // All three handlers are cleared, undoing what on_speed_ok installs.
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
  // AddRef comes before the exchange, so storing the config that is already held leaves its count
  // unchanged instead of letting Release free it. Null clears the slot and releases the old one.
  if (siteInfo) siteInfo->AddRef();
  if (N4Config* previous = g_siteInfo.exchange(siteInfo)) previous->Release();
}

CConnectMgr* CConnectMgr::GetInstance(QObject* receiver) {
  // After the first call the argument is ignored; only the first receiver is used.
  if (CConnectMgr* instance = g_instance.load()) return instance;
  auto* instance = new CConnectMgr(receiver);
  // Signals are connected before the race starts, so emits from its callbacks always have their
  // connections in place.
  instance->ConnectSignals();
  // Published before the race starts: its callbacks find the object through here.
  g_instance.store(instance);
  instance->start_speed();
  return instance;
}

CConnectMgr::CConnectMgr(QObject* receiver) : receiver_(receiver) {
  qRegisterMetaType<CommonNotice*>("CommonNotice*");
}

const std::vector<CConnectMgr::ReceiverMethod>& CConnectMgr::ReceiverContract() {
  // Each entry pairs a signal of ours with the receiver's method; a null signal means the method
  // is not connected but invoked by name, as the heartbeat answer is.
  static const std::vector<ReceiverMethod> contract = {
      {"OnReceiveAutopushMsg(CommonNotice*)", "OnReceiveAutopushMsg(CommonNotice*)"},
      {"SendReqToServer()", "SendReqToServer()"},
      {"UpdateSoftwareIconStatus(bool)", "UpdateSoftwareIconStatus(bool)"},
      {"signals_DownloadQuillonUpdateFile()", "slots_DownloadQuillonUpdateFile()"},
      {nullptr, kHeartbeatAnswered},
  };
  return contract;
}

void CConnectMgr::ConnectSignals() {
  if (receiver_) {
    const QMetaObject* own = metaObject();
    const QMetaObject* theirs = receiver_->metaObject();
    for (const ReceiverMethod& entry : ReceiverContract()) {
      if (!entry.signal) continue;
      // An unknown name gives index -1 and an invalid QMetaMethod, so connect fails and the log
      // line below reports it.
      const QMetaMethod signal = own->method(own->indexOfSignal(entry.signal));
      const QMetaMethod slot = theirs->method(theirs->indexOfSlot(entry.method));
      // Queued, because the signals are emitted from network callbacks and the slots must run on
      // the receiver's thread.
      if (!connect(this, signal, receiver_.data(), slot, Qt::QueuedConnection)) {
        QLOG_INFO(QStringLiteral("[网络连接]CConnectMgr 接收者没有槽 %1，信号未连接").arg(QLatin1String(entry.method)));
      }
    }
  }
  // Queued to itself, so a reconnect request from any thread runs on this object's thread.
  connect(this, &CConnectMgr::signals_ConnectToServer, this, &CConnectMgr::slots_ConnectToServer,
          Qt::QueuedConnection);
}

void CConnectMgr::LoadServerConfigs() {
  N4Config* siteInfo = g_siteInfo.load();
  // With no config or no servercount there are zero servers, and the race gets an empty list.
  const int count = siteInfo ? siteInfo->GetInt("siteinfo", "servercount", 0) : 0;
  // Keys are numbered from 1: a servercount of 2 reads server1 and server2.
  for (int i = 1; i <= count; ++i) {
    const QByteArray key = QByteArrayLiteral("server") + QByteArray::number(i);
    const char* address = siteInfo->GetString("siteinfo", key.constData(), nullptr);
    N4Ref<N4Config> settings = HoldN4(NewConfig());
    // A server whose config cannot be made is skipped, shifting no other entries.
    if (!settings) continue;
    settings->SetString("n4sdk", "servers", address);
    settings->SetString("safe", "safe_level", "none");
    settings->SetInt("n4sdk", "heartbeat_time", 5);
    // serverSettings_ owns these references; StartRace passes only raw pointers to them.
    serverSettings_.push_back(std::move(settings));
  }
}

void CConnectMgr::start_speed() {
  LoadServerConfigs();
  // Any earlier race object is replaced.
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
  // Without a race or its settings, nothing is started and no reconnect happens.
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
  // Only the caller whose compare-exchange succeeds drops the connection, so this slot and
  // ReportLost never drop the same one twice; a reconnect starts either way.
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
  // This is the reference live_ will own.
  connection->AddRef();
  N4Connection* replaced = self->live_.exchange(connection);
  SetCloseHandler(connection, on_connection_event, kLinkContext);
  SetReceiveHandler(connection, on_received_fn, kLinkContext);
  SetErrorHandler(connection, on_error_fn, kLinkContext);
  // If the same connection wins again, live_ now holds two references; the extra one is released
  // later on the GUI thread.
  if (replaced == connection) {
    // Won again: only the second reference goes.
    QMetaObject::invokeMethod(self, [replaced] { replaced->Release(); }, Qt::QueuedConnection);
  } else if (replaced) {
    // A caller on the GUI thread may still hold it from GetConnection: drop it there.
    QMetaObject::invokeMethod(self, [self, replaced] { self->DropConnection(replaced); }, Qt::QueuedConnection);
  }
  // Every win emits this, so the receiver resends its requests on each new connection.
  emit self->SendReqToServer();
  return 0;
}

void CConnectMgr::on_speed_fail(N4Connection*, N4Config* settings, void*) {
  // Null settings give empty texts; the error info is converted from GBK.
  const QString number = settings ? QString::fromLatin1(settings->GetString("speed", "error_no", "")) : QString();
  const QString info = settings ? quillon::fromGbk(settings->GetString("speed", "error_info", "")) : QString();
  QLOG_INFO(QStringLiteral("[网络连接]测速失败: error_no: %1, error_info: %2").arg(number, info));
}

void CConnectMgr::on_connection_event(N4Connection* connection, N4Config*, void*) {
  CConnectMgr* self = GetInstance();
  // Events from any connection other than the live one are ignored.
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
  // This reference is released at the end of the queued call, whether or not the connection was
  // dropped.
  connection->AddRef();
  QMetaObject::invokeMethod(
      this,
      [this, connection] {
        N4Connection* expected = connection;
        // If a newer winner has replaced it, the exchange fails and nothing is dropped or
        // restarted; on_speed_ok drops the replaced connection itself.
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
  // An empty body ends here, before any unpacker is made.
  if (length <= 0) {
    qDebug() << "data_len == 0";
    return;
  }
  qDebug() << "data_len=" << length;
  // The unpacker is held for the duration of the dispatch and released on return.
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
            if (!receiver_) return;
            const QMetaObject* theirs = receiver_->metaObject();
            const QMetaMethod answered = theirs->method(theirs->indexOfMethod(kHeartbeatAnswered));
            if (!answered.invoke(receiver_.data(), Qt::DirectConnection, Q_ARG(bool, true))) {
              QLOG_INFO(QStringLiteral("[网络连接]CConnectMgr 接收者没有 %1，心跳应答未送达")
                            .arg(QLatin1String(kHeartbeatAnswered)));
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
  // The receiver count is read once per packet, before any row is decoded.
  const bool received = receivers(SIGNAL(OnReceiveAutopushMsg(CommonNotice*))) > 0;
  const NoticeSources sources{InstalledInTable, ReadStockCodes};
  // DecodeNoticeRow may return null for a row it skips; such rows emit nothing.
  for (; !unpacker->IsEndOfRows(); unpacker->NextRow()) {
    std::unique_ptr<CommonNotice> notice = DecodeNoticeRow(unpacker, sources);
    // The receiver frees what it is given; with none, nobody would.
    if (notice && received) emit OnReceiveAutopushMsg(notice.release());
  }
}

void CConnectMgr::ParseSoftwareInfo(N4Unpacker* unpacker) {
  unpacker->SelectResultSet(0);
  const int rows = unpacker->GetRowCount();
  // The row count is read once, and the cursor advances alongside the index.
  for (int index = 0; index < rows; ++index, unpacker->NextRow()) {
    SoftwareRow row = DecodeSoftwareRow(unpacker);
    QLOG_INFO(SoftwareRowText(row));
    // Every row is logged, but only rows that KeepSoftwareRow accepts reach the software table.
    if (KeepSoftwareRow(row.info)) CSoftwareMgr::GetInstance()->AddOrUpdateSoftware(row.info);
  }
  emit UpdateSoftwareIconStatus(true);
  // exchange returns false only on the first list, so the download signal fires once per process;
  // later lists only refresh the icons.
  if (!g_firstListDecoded.exchange(true)) emit signals_DownloadQuillonUpdateFile();
}
