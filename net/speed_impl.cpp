/*
 * Runs the connect race behind speed. start opens one connection per server with four race
 * handlers whose context is decision_; they route into OnAnswer and OnLost, and SpeedRules turns
 * each answer, loss or timer expiry into a Step that Carry acts on. lock_ guards connections_, the
 * rules and the callbacks. Each entry point checks that the connection belongs to the current run
 * and that the race's own handler is still installed, otherwise forwarding the event to whichever
 * handler replaced it.
 */
#include "net/speed_impl.h"

#include "n4sdk/n4packer.h"
#include "net/ConnectionTable.h"
#include "net/SpeedErrors.h"
#include "n4sdk/n4ref.h"
#include "platform/Gbk.h"
#include "platform/Log.h"
#include "sysprim/CAutoMutex.h"
#include "sysprim/SysTime.h"

#include <cstdlib>
#include <optional>

namespace {

const char* const kSection = "speed";
constexpr int kLoadQueryKind = 2;
constexpr int kLoadQueryFunction = 8;

// The context is always &decision_, as ConnectAll installs it; it reaches the race through owner.
SpeedDecision* DecisionOf(void* context) { return static_cast<SpeedDecision*>(context); }

// Ready handler: ask the server for its load. Nothing is sent when the message or
// the packer cannot be made; the result of Send is not looked at.
void SendLoadQuery(N4Connection* connection, N4Config*, void*) {
  const N4Ref<N4Message> message = HoldN4(NewESBMessage(1));
  const N4Ref<N4Packer> packer = HoldN4(NewPacker(32));
  if (!message || !packer) return;
  message->Prepare(kLoadQueryKind, kLoadQueryFunction);
  packer->Begin();
  packer->DefineField("plugin_id", 'S', 255, 4);
  packer->DefineField("function_id", 'S', 255, 4);
  packer->AppendString("n4");
  packer->AppendInt(25755);
  packer->End();
  message->GetItem(TAG_MESSAGE_BODY)->SetRawData(packer->GetBuffer(), packer->GetLength());
  connection->Send(message.get(), 0, 0x101);
}

void on_received(N4Connection* connection, N4Message* message, void* context) {
  // The receive handler gets no settings, so they are looked up in the connection table.
  DecisionOf(context)->owner->OnAnswer(connection, ConnectionTable::Instance().SettingsOf(connection), message);
}

void on_speed_closed(N4Connection* connection, N4Config* settings, void* context) {
  DecisionOf(context)->owner->OnLost(connection, settings, SPEED_CLOSED, SpeedErrorText(SPEED_CLOSED),
                                     SpeedEvents::kClosed);
}

void on_speed_error(N4Connection* connection, int code, const char* text, void* context) {
  DecisionOf(context)->owner->OnLost(connection, ConnectionTable::Instance().SettingsOf(connection), code, text,
                                     SpeedEvents::kFailed);
}

// Takes the race's own handlers off a connection; handlers that a caller installed
// in their place (the server link's on its winner) stay.
void ClearRaceHandlers(N4Connection* connection) {
  ConnectionTable::Instance().Update(connection, [](ConnectionHandlers& h) {
    if (h.ready == SendLoadQuery) h.ready = nullptr, h.readyContext = nullptr;
    if (h.closed == on_speed_closed) h.closed = nullptr, h.closedContext = nullptr;
    if (h.received == on_received) h.received = nullptr, h.receivedContext = nullptr;
    if (h.error == on_speed_error) h.error = nullptr, h.errorContext = nullptr;
  });
}

SpeedSettings ReadSettings(N4Config* main) {
  SpeedSettings s;
  s.mode = main->GetInt(kSection, "speed_mode", 0);
  s.timeoutMs = main->GetInt(kSection, "timeout", 3000);
  // atof yields 0.0 for text that is not a number.
  s.rateMax = std::atof(main->GetString(kSection, "on_line_rate_max", "0.5"));
  s.multiple = main->GetInt(kSection, "on_line_rate_multiple", 3);
  return s;
}

void WriteError(N4Config* settings, int code, const char* text) {
  // A connection without settings in the table gets only the callback, no error fields.
  if (!settings) return;
  settings->SetInt(kSection, "error_no", code);
  settings->SetString(kSection, "error_info", text);
}

}  // namespace

// Every handler and timer gets &decision_ as context; these pointers lead back to this object's
// members.
speed_impl::speed_impl() {
  decision_.connections = &connections_;
  decision_.owner = this;
  decision_.timer1 = &timer1_;
  decision_.timer2 = &timer2_;
  decision_.lock = &lock_;
}

speed_impl::~speed_impl() {
  // stop first, so no connection of the race keeps the race's handlers.
  stop();
  // Handlers that copied the race's pair before it was cleared may still be running.
  ConnectionTable::Instance().WaitForContext(&decision_);
}

void speed_impl::release() { delete this; }

void speed_impl::DiscardRun() {
  {
    ORVIK2::CAutoMutex lock(&lock_);
    // Bumping run makes expiries armed in the old run return early in OnTimerRunOut.
    ++decision_.run;
    decision_.rules = SpeedRules();  // closed, over no server
    for (N4Connection* connection : connections_) {
      ClearRaceHandlers(connection);
      connection->Release();
    }
    connections_.clear();
  }
  // Timers are stopped after lock_ is let go, since an expiry takes lock_; one that still gets in
  // meets the new run number and does nothing.
  timer1_.Stop(-1);
  event1_.Reset();
  timer2_.Stop(-1);
  event2_.Reset();
}

int speed_impl::start(N4Config* mainSettings, N4Config** servers, int count, SpeedOkCallback onOk,
                      SpeedFailCallback onFail, void* user) {
  // DiscardRun takes lock_ itself, so it is called before this lock.
  DiscardRun();
  ORVIK2::CAutoMutex lock(&lock_);
  startTime_ = GetTime();
  decision_.mainSettings = mainSettings;
  decision_.onOk = onOk;
  decision_.onFail = onFail;
  decision_.user = user;
  settings_ = ReadSettings(mainSettings);
  const int result = ConnectAll(servers, count);
  // The rules cover only connections actually made. Example: count 3 with the second
  // CreateConnection failing gives one connection, rules over 1 and -1; if the second instead
  // refuses Connect, it was already pushed, so the rules cover 2 and -2.
  decision_.rules.Open(settings_, static_cast<int>(connections_.size()));
  // The timer carries the run number, so an expiry after a later start is ignored.
  if (result == 0) timer1_.Arm(settings_.timeoutMs, &decision_, decision_.run);
  return result;
}

// Answers cannot be handled before the run is open: they wait for the race lock.
int speed_impl::ConnectAll(N4Config** servers, int count) {
  for (int i = 0; i < count; ++i) {
    N4Connection* connection = CreateConnection(servers[i]);
    if (!connection) return -1;
    connections_.push_back(connection);
    // Handlers are installed before Connect, so the ready handler is in place to send the load
    // query.
    SetReadyHandler(connection, SendLoadQuery, &decision_);
    SetCloseHandler(connection, on_speed_closed, &decision_);
    SetReceiveHandler(connection, on_received, &decision_);
    SetErrorHandler(connection, on_speed_error, &decision_);
    if (connection->Connect(0) != 0) return -2;
  }
  return 0;
}

int speed_impl::stop() {
  DiscardRun();
  return 0;
}

int speed_impl::IndexOf(N4Connection* connection) const {
  // -1 means the connection is not in the current run: DiscardRun emptied connections_ of earlier
  // ones.
  for (size_t i = 0; i < connections_.size(); ++i) {
    if (connections_[i] == connection) return static_cast<int>(i);
  }
  return -1;
}

void speed_impl::OnAnswer(N4Connection* connection, N4Config* settings, N4Message* message) {
  std::optional<ConnectionTable::ScopedCall> current;
  {
    ORVIK2::CAutoMutex lock(&lock_);
    const int index = IndexOf(connection);
    if (index < 0 || !settings) return;  // a connection of an earlier run
    // The handlers are read under lock_; when the race's own receiver is gone, as on a winner
    // handed to a caller, the replacement is called after lock_ is released.
    current.emplace(connection);
    if (current->call.handlers.received == on_received) {
      Decide(index, connection, settings, message);
      return;
    }
  }
  const ConnectionHandlers& now = current->call.handlers;
  if (now.received) now.received(connection, message, now.receivedContext);
}

void speed_impl::Decide(int index, N4Connection* connection, N4Config* settings, N4Message* message) {
  // Example: a difference of 2500000 stores 2500.
  const long long elapsedMs = (GetTime() - startTime_) / 1000;
  settings->SetInt(kSection, "speed_time", static_cast<int>(elapsedMs));

  int length = 0;
  const void* body = message->GetItem(TAG_MESSAGE_BODY)->GetRawData(&length, 0);
  QLOG_INFO(QStringLiteral("[网络连接]on_received:TAG_ERROR_NO = %1,TAG_ERROR_INFO = %2,TAG_FUNCTION_ID = %3")
                // One arg() call: a "%1" in the server's text stays as it is.
                .arg(QString::number(message->GetItem(TAG_ERROR_NO)->GetInt(0)),
                     quillon::fromGbk(message->GetItem(TAG_ERROR_INFO)->GetString(0)),
                     QString::number(message->GetItem(TAG_FUNCTION_ID)->GetInt(0))));

  // An empty body counts as an answer without load data: the rules get false and zeros.
  const N4Ref<N4Unpacker> unpacker = HoldN4(length > 0 ? NewUnPacker(body, length) : nullptr);
  if (!unpacker) {
    Carry(decision_.rules.OnAnswer(index, elapsedMs, false, 0, 0));
    return;
  }
  const int maxConnection = unpacker->GetFieldInt("max_connection");
  settings->SetInt(kSection, "max_connection", maxConnection);
  // The online count comes from the connection, not from the answer.
  const int onLine = connection->GetOnlineCount();
  settings->SetInt(kSection, "conn_on_line", onLine);
  Carry(decision_.rules.OnAnswer(index, elapsedMs, true, onLine, maxConnection));
}

void speed_impl::OnLost(N4Connection* connection, N4Config* settings, int code, const char* text, Loss loss) {
  std::optional<ConnectionTable::ScopedCall> current;
  {
    ORVIK2::CAutoMutex lock(&lock_);
    const int index = IndexOf(connection);
    if (index < 0) return;
    current.emplace(connection);
    const ConnectionHandlers& now = current->call.handlers;
    // A close is checked against the race's close handler and an error against its error handler;
    // a match means the race still owns this event.
    if (loss == kClosed ? now.closed == on_speed_closed : now.error == on_speed_error) {
      decision_.rules.OnLost(index);
      WriteError(settings, code, text);
      if (decision_.onFail) decision_.onFail(connection, settings, decision_.user);
      // Handlers are cleared before Close, so any later close event on this connection is not
      // counted as another loss.
      ClearRaceHandlers(connection);
      connection->Close();
      return;
    }
  }
  const ConnectionHandlers& now = current->call.handlers;
  if (loss == kClosed && now.closed) now.closed(connection, current->call.settings, now.closedContext);
  if (loss == kFailed && now.error) now.error(connection, code, text, now.errorContext);
}

void speed_impl::OnTimerRunOut(unsigned run) {
  ORVIK2::CAutoMutex lock(&lock_);
  // An expiry armed in an earlier run is ignored.
  if (run != decision_.run) return;
  Carry(decision_.rules.OnTimeout());
}

void speed_impl::ReportFailure(N4Connection* connection, int code, const char* text) {
  // Runs under lock_ from Carry; settings may be null, and then only onFail hears of it.
  N4Config* settings = ConnectionTable::Instance().SettingsOf(connection);
  WriteError(settings, code, text);
  if (decision_.onFail) decision_.onFail(connection, settings, decision_.user);
}

void speed_impl::Carry(const SpeedRules::Step& step) {
  // Always called with lock_ held (from Decide and OnTimerRunOut), so the callbacks run under it.
  switch (step.kind) {
    case SpeedRules::Step::kNothing:
      return;
    case SpeedRules::Step::kReport:
    case SpeedRules::Step::kWin: {
      N4Connection* winner = connections_[static_cast<size_t>(step.server)];
      if (decision_.onOk) {
        decision_.onOk(decision_.mainSettings, winner, ConnectionTable::Instance().SettingsOf(winner), decision_.user);
      }
      // kReport keeps every connection open and racing; kWin closes all others, clearing their
      // race handlers first, while the winner keeps whatever handlers it has.
      if (step.kind == SpeedRules::Step::kReport) return;
      for (N4Connection* connection : connections_) {
        if (connection == winner) continue;
        ClearRaceHandlers(connection);
        connection->Close();
      }
      return;
    }
    case SpeedRules::Step::kArmTimer2:
      timer2_.Arm(step.waitMs, &decision_, decision_.run);
      return;
    case SpeedRules::Step::kFail:
      // Each listed server is reported as a timeout; its connection is not closed here.
      for (int index : step.failed) {
        ReportFailure(connections_[static_cast<size_t>(index)], SPEED_TIMEOUT, SpeedErrorText(SPEED_TIMEOUT));
      }
      return;
  }
}
