// A download manager of its own over the fake grabkit: a program folder, a software
// table with a registry of its own, clients installed in folders of their own, the
// real decompression helper for the CRCs, and a log of every signal it emits.
#pragma once

#include "FakeGrabkit.h"
#include "n4sdk/n4config.h"
#include "platform/Gbk.h"
#include "platform/RegistryStore.h"
#include "software/CSoftwareMgr.h"
#include "software/grabkitMgr.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

#include <fcntl.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include "QStringPrinter.h"
#include "WaitUntil.h"

inline QString U(const char* text) { return QString::fromUtf8(text); }

// A socket such as a race's winner hands over, and whether it is still open (check
// before the next one is opened: numbers are reused).
inline int OpenSocket() { return ::socket(AF_INET, SOCK_STREAM, 0); }
inline bool IsOpen(int socket) { return ::fcntl(socket, F_GETFD) != -1; }

// One <F> entry of an "Updater.xml" list, and the list of such entries.
inline QString FileXml(const QString& name, const QString& path, const QString& hash,
                       const QString& size = QStringLiteral("10")) {
  return QStringLiteral("<F Name=\"%1\" Path=\"%2\" ServerName=\"%1.rar\" ServerPath=\"%2\" Hash=\"%3\" Size=\"%4\" "
                        "Version=\"1\" IsCompressed=\"1\"/>")
      .arg(name, path, hash, size);
}

inline QString ListXml(const QStringList& files) {
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\"?><Updater><Files>") + files.join(QString()) +
         QStringLiteral("</Files></Updater>");
}

// Every emission of the manager's signals, as "name(arg,arg)", from any thread.
class SignalLog {
 public:
  explicit SignalLog(CGrabkitMgr* manager) {
    const auto add = [this](QString line) {
      std::lock_guard<std::mutex> lock(lock_);
      lines_ << line;
    };
    using M = CGrabkitMgr;
    QObject::connect(manager, &M::UpdateProgress, manager, [add](QString id, QString p, QString s) {
      add(QStringLiteral("UpdateProgress(%1,%2,%3)").arg(id, p, s));
    }, Qt::DirectConnection);
    QObject::connect(manager, &M::RetryProcess, manager, [add](QString id) { add(QStringLiteral("RetryProcess(%1)").arg(id)); },
                     Qt::DirectConnection);
    QObject::connect(manager, &M::signals_GrabkitProcess, manager, [add](QString id, QString type) {
      add(QStringLiteral("GrabkitProcess(%1,%2)").arg(id, type));
    }, Qt::DirectConnection);
    QObject::connect(manager, &M::signals_DelGrabkitProcess, manager, [add](QString id) {
      add(QStringLiteral("DelGrabkitProcess(%1)").arg(id));
    }, Qt::DirectConnection);
    QObject::connect(manager, &M::signals_CancelProcess, manager, [add](QString id, QString type) {
      add(QStringLiteral("CancelProcess(%1,%2)").arg(id, type));
    }, Qt::DirectConnection);
    QObject::connect(manager, &M::signals_start_file_download_process, manager, [add](QString id, QString type) {
      add(QStringLiteral("start_file_download_process(%1,%2)").arg(id, type));
    }, Qt::DirectConnection);
  }

  QStringList Take() {
    std::lock_guard<std::mutex> lock(lock_);
    QStringList lines;
    lines.swap(lines_);
    return lines;
  }

 private:
  std::mutex lock_;
  QStringList lines_;
};

class GrabkitMgrTest : public ::testing::Test {
 protected:
  static constexpr const char* kNewest = "2.0.0";

  GrabkitMgrTest() {
    fakegrabkit::reset();
    QDir().mkpath(ProgramFolder());
    connectInfo = HoldN4(NewConfig());
    pageUrlInfo = HoldN4(NewConfig());
    pageUrlInfo->SetString("sitepageinfo", "website_default", quillon::toGbk(U("http://默认.example:8080")).constData());
  }
  ~GrabkitMgrTest() override { manager.reset(); }

  void SetUp() override { Start(); }

  // (Re)builds the manager; `tune` may change the environment first.
  template <class Tune>
  void Start(Tune tune) {
    manager.reset();
    CGrabkitMgr::Environment environment;
    environment.connectInfo = connectInfo.get();
    environment.pageUrlInfo = pageUrlInfo.get();
    environment.proxyPassword = [](N4Config* store) {
      return quillon::fromGbk(store->GetString("proxy", "password", "")) + QStringLiteral("-plain");
    };
    environment.software = &software;
    environment.grabkit = fakegrabkit::Entries();
    environment.programFolder = ProgramFolder();
    environment.crcLibraryPath = QStringLiteral(QUILLON_BIN_DIR "/liblx_common_z.so");
    environment.giveUpPauseMs = 1;
    tune(environment);
    manager = std::make_unique<CGrabkitMgr>(std::move(environment));
    emitted = std::make_unique<SignalLog>(manager.get());
  }
  void Start() {
    Start([](CGrabkitMgr::Environment&) {});
  }

  QString ProgramFolder() const { return dir.path() + QStringLiteral("/prog/"); }
  QString DownloadRoot() const { return ProgramFolder() + QStringLiteral("download/"); }
  QString RegistryRoot() const { return dir.path() + QStringLiteral("/registry"); }
  QString InstallDir(const QString& id) const { return dir.path() + QStringLiteral("/opt/") + id + QLatin1Char('/'); }
  static QString FullPack(const QString& id) {
    return QStringLiteral("http://127.0.0.1:8080/packs/%1/full/||127.0.0.2/packs/%1/full/").arg(id);
  }
  static QString UpdatePack(const QString& id) { return QStringLiteral("http://127.0.0.1:8081/packs/%1/update/").arg(id); }
  QString PackFolder(const QString& id, int state) const {
    return DownloadRoot() + QStringLiteral("packs/%1/%2/").arg(id, state == SOFT_STATE_NEED_UPDATE ? "update" : "full");
  }

  // A client in install state 1 (no program file), 2 (an older version installed)
  // or 3 (the newest installed), with the two packs above.
  void AddClient(const QString& id, int state) {
    if (state != SOFT_STATE_NOT_INSTALLED) {
      ASSERT_TRUE(QDir().mkpath(InstallDir(id)));
      WriteFile(InstallDir(id) + QStringLiteral("client"), "#!/bin/sh\n");
      const quillon::RegistryStore registry(RegistryRoot());
      ASSERT_TRUE(registry.setUninstallString(QStringLiteral("Client") + id, QStringLiteral("InstallLocation"), InstallDir(id)));
      ASSERT_TRUE(registry.setUninstallString(QStringLiteral("Client") + id, QStringLiteral("DisplayVersion"),
                                              state == SOFT_STATE_LATEST ? U(kNewest) : U("1.0.0")));
    }
    SoftwareInfo info;
    info.strSoftId = id;
    info.strRegeditPath = QStringLiteral("Client") + id;
    info.strExeName = QStringLiteral("client");
    info.strSoftVersion = U(kNewest);
    info.strNewPackDownPath = FullPack(id);
    info.strUpdatePackDownPath = UpdatePack(id);
    software.AddOrUpdateSoftware(info);
    std::lock_guard<std::recursive_mutex> lock(software.GetTableLock());
    ASSERT_EQ(software.FindSoftware(id)->nState, state);
  }

  // Changes a field of a client's record, under the table lock.
  template <class Change>
  void ChangeClient(const QString& id, Change change) {
    std::lock_guard<std::recursive_mutex> lock(software.GetTableLock());
    change(*software.FindSoftware(id));
  }

  // The SOCKS5 proxy on loopback `port`, user "quil"; the fixture's password reader
  // adds "-plain" to `password`.
  void UseProxy(int port, const char* password) {
    connectInfo->SetString("proxy", "proxy_type", "socks5");
    connectInfo->SetString("proxy", "ip", "127.0.0.1");
    connectInfo->SetString("proxy", "port", QByteArray::number(port).constData());
    connectInfo->SetString("proxy", "user_name", "quil");
    connectInfo->SetString("proxy", "password", password);
  }

  static void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  // Updater.xml (UTF-8 here, GBK on disk) where phase 1 leaves it.
  void WriteList(const QString& id, int state, const QString& xml) {
    WriteFile(PackFolder(id, state) + QStringLiteral("Updater.xml"), quillon::toGbk(xml));
  }

  // Starts the download of `id` and collects the signals until it has been given up
  // and its process is gone; false when that did not happen within `limitMs`.
  bool StartUntilGivenUp(const QString& id, QStringList* lines, int limitMs) {
    manager->AddGrabkitProcess(id, PHASE_UPDATER);
    const QString retry = QStringLiteral("RetryProcess(%1)").arg(id);
    const bool ended =
        WaitUntil([&] { return (*lines << emitted->Take()).contains(retry) && !manager->HasProcess(id); }, limitMs);
    *lines << emitted->Take();
    return ended;
  }

  // "Name:bSkip" of every entry of the record.
  QStringList Entries(const QString& id) {
    return manager->WithProcess(id, [](DownloadProcess& record) {
      QStringList names;
      for (const auto& e : record.vectUpdateInfos) names << e->strName + QLatin1Char(':') + QString::number(e->bSkip);
      return names;
    });
  }

  QTemporaryDir dir;
  CSoftwareMgr software{RegistryRoot(), QString()};
  N4Ref<N4Config> connectInfo;
  N4Ref<N4Config> pageUrlInfo;
  std::unique_ptr<CGrabkitMgr> manager;
  std::unique_ptr<SignalLog> emitted;
};
