// The program's one link to the firm's push servers. Created on the GUI thread by
// start-up with the main window as receiver; it builds one middleware settings
// object per server of "siteinfo.ini.rar", races them (qvx.h), keeps the winner as
// the live connection, routes what the live connection receives by function id and
// reruns the race when the link closes or fails. Never destroyed.
//
// Receiver (known only as a QObject, reached by name: ReceiverContract): the signals
// below are connected, queued, to its slots of the same signatures
// (signals_DownloadQuillonUpdateFile to its slots_DownloadQuillonUpdateFile()); a
// heartbeat answer calls its invokable SetHeartbeatAnswered(bool) with true, on the
// GUI thread. A notice sent with OnReceiveAutopushMsg passes, with its ownership, to
// the receiver's slot. A slot or invokable the receiver lacks is logged.
//
// Decoding (middleware thread, row by row as PushRows.h does it): a software list
// (51029) goes into the software table; pushed notices (20520) become CommonNotice
// records, filtered by the user's stock codes and by what the software table says
// is installed.
//
// A close or an error on the live connection reaches the GUI thread with that
// connection: only while it is still the live one is it released and the race run
// again (a winner stored meanwhile stays). signals_ConnectToServer and its slot stay
// the public way to drop whatever is live and race again.
//
// Threads: GetInstance's first call, GetConnection, ReConnectToServer and the slot
// run on the GUI thread. The race's callbacks and the connection's handlers run on
// the middleware's and the race's threads; they reach the GUI thread only through
// queued signals and queued calls. The live connection is one atomic pointer: set
// by the race's success callback, read, released and cleared only on the GUI thread
// (cleared by compare-and-swap, so a winner stored meanwhile stays). A connection
// that a new winner replaces is handed to the GUI thread, which takes the link's
// handlers off it, closes and releases it; until then a caller that took it from
// GetConnection may still send on it.
#pragma once

#include "n4sdk/n4ref.h"
#include "net/qvx.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CommonNotice;
class N4Unpacker;
Q_DECLARE_OPAQUE_POINTER(CommonNotice*)
Q_DECLARE_METATYPE(CommonNotice*)

class CConnectMgr : public QObject {
  Q_OBJECT

 public:
  // Function ids routed by DispatchPacket.
  enum {
    FUNC_PUSH_NOTICE = 20520,
    FUNC_HEARTBEAT = 20521,
    FUNC_SOFTWARE_INFO = 51029,
    FUNC_SUBSCRIBE = 65010,
  };

  // The store of "siteinfo.ini.rar" that the link reads its servers from when it is
  // created ([siteinfo] servercount, server1 ... serverN); a reference is kept.
  // Start-up hands it over before the first GetInstance; without it the server list
  // is empty.
  static void SetSiteInfoConfig(N4Config* siteInfo);

  // Answers the text of [zixuninfo] "codes" of "codesconfig.ini", read under the
  // configuration manager's lock for that store; called on the middleware thread
  // for every stock-news notice. Start-up sets it; without it no code is listed.
  static void SetStockCodesReader(std::function<QString()> reader);

  // One method the receiver must offer, as normalized signatures: the slot that
  // `signal` of the link is connected to, or (no signal) the invokable it calls.
  struct ReceiverMethod {
    const char* signal;
    const char* method;
  };
  static const std::vector<ReceiverMethod>& ReceiverContract();

  // The one link. The first call (GUI thread) creates it with `receiver` and starts
  // the race; later calls, from any thread, pass nothing and get the same object.
  static CConnectMgr* GetInstance(QObject* receiver = nullptr);

  // The live connection or null; GUI thread. Use it at once (Send), keep no reference.
  N4Connection* GetConnection() const { return live_.load(); }

  // Reruns the race over the same servers; the live connection stays in use until
  // the next winner takes its place. GUI thread (the heartbeat calls it).
  void ReConnectToServer();

  // Routes one received body (middleware thread).
  void DispatchPacket(N4Unpacker* unpacker, int functionId);
  // Every row of a 20520 body: one OnReceiveAutopushMsg per notice kept.
  void ParsePushPacket(N4Unpacker* unpacker);
  // Every row of a 51029 answer into the software table, then
  // UpdateSoftwareIconStatus(true), and after the process's first list also
  // signals_DownloadQuillonUpdateFile.
  void ParseSoftwareInfo(N4Unpacker* unpacker);

 signals:
  void OnReceiveAutopushMsg(CommonNotice* lpUnPackerOrStr);
  void SendReqToServer();
  void UpdateSoftwareIconStatus(bool bUpdateHTML);
  void signals_DownloadQuillonUpdateFile();
  void signals_ConnectToServer();

 public slots:
  // Releases the live connection and reruns the race.
  void slots_ConnectToServer();

 private:
  struct SpeedRelease {
    void operator()(speed* race) const { race->release(); }
  };

  explicit CConnectMgr(QObject* receiver);
  void ConnectSignals();
  void LoadServerConfigs();
  void start_speed();
  void StartRace();
  void DropConnection(N4Connection* connection);
  void ReportLost(N4Connection* connection);

  static int on_speed_ok(N4Config* mainSettings, N4Connection* connection, N4Config* settings, void* user);
  static void on_speed_fail(N4Connection* connection, N4Config* settings, void* user);
  static void on_connection_event(N4Connection* connection, N4Config* settings, void* context);
  static void on_received_fn(N4Connection* connection, N4Message* message, void* context);
  static void on_error_fn(N4Connection* connection, int code, const char* text, void* context);

  std::unique_ptr<speed, SpeedRelease> race_;
  N4Ref<N4Config> raceSettings_;
  std::vector<N4Ref<N4Config>> serverSettings_;  // in file order
  std::atomic<N4Connection*> live_{nullptr};  // one reference while set
  const QPointer<QObject> receiver_;
};
