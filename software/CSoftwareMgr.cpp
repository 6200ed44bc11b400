#include "software/CSoftwareMgr.h"

#include "n4sdk/n4config.h"
#include "platform/Gbk.h"
#include "platform/RuntimeFolder.h"
#include "software/CompareVersion.h"
#include "software/UninstallString.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <vector>

using quillon::RegistryStore;

namespace {

// The registry reads of the system go into a buffer of MAX_PATH wide characters.
constexpr int kValueBufferUnits = 260;

const QLatin1String kVersionFileName("VerForQuillon.rar");

struct ConfigRelease {
  void operator()(N4Config* config) const { config->Release(); }
};
using ConfigRef = std::unique_ptr<N4Config, ConfigRelease>;

std::optional<QString> readValue(const RegistryStore::Key& key, const char* name) {
  return key.readString(QLatin1String(name), kValueBufferUnits);
}

QString locationOf(const RegistryStore::Key& key) {
  if (std::optional<QString> location = readValue(key, "InstallLocation")) return *location;
  const std::optional<QString> uninstall = readValue(key, "UninstallString");
  return uninstall ? InstallFolderFromUninstallString(*uninstall) : QString();
}

// The program file name comes from the server: it may name a file below the install
// folder but never climb out of it.
bool staysInFolder(const QString& name) {
  return !name.contains(QChar(0)) && !name.split(QLatin1Char('/')).contains(QLatin1String(".."));
}

QString folderOf(const QString& file) { return file.left(file.lastIndexOf(QLatin1Char('/')) + 1); }

// Only a file counts: with an empty name the candidate is the install folder itself.
bool isFile(const QString& path) { return QFileInfo(path).isFile(); }

}  // namespace

CSoftwareMgr* CSoftwareMgr::GetInstance() {
  static CSoftwareMgr* const instance =
      new CSoftwareMgr(RegistryStore::defaultRoot(), quillon::DecompressorLibrary::programFolderLibraryPath());
  return instance;
}

CSoftwareMgr::CSoftwareMgr(const QString& registryRoot, const QString& decompressorPath) : registry_(registryRoot) {
  LoadDecompressor(decompressorPath);
}

CSoftwareMgr::~CSoftwareMgr() {
  if (N4Config* store = softwareInfo_.exchange(nullptr)) store->Release();
}

void CSoftwareMgr::LoadDecompressor(const QString& libraryPath) {
  decompressor_ = std::make_unique<const quillon::DecompressorLibrary>(libraryPath);
}

void CSoftwareMgr::SetSoftwareInfoConfig(N4Config* store) {
  if (store) store->AddRef();
  if (N4Config* previous = softwareInfo_.exchange(store)) previous->Release();
}

SoftwareInfo* CSoftwareMgr::FindSoftware(const QString& softId) {
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  const auto it = table_.find(softId);
  return it == table_.end() ? nullptr : it->second.get();
}

void CSoftwareMgr::AddOrUpdateSoftware(const SoftwareInfo& received) {
  auto record = std::make_unique<SoftwareInfo>(received);
  record->bMissingReminded = false;
  record->bUpdateReminded = false;
  Derived derived = Derive(received.strRegeditPath, received.strExeName, received.strSoftVersion);
  record->strInstallDir = folderOf(derived.installedExe);
  record->strInstalledVersion = std::move(derived.installedVersion);
  record->nState = derived.state;
  record->strInstalledExe = std::move(derived.installedExe);

  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  const auto it = table_.find(record->strSoftId);
  if (it == table_.end()) {
    QString id = record->strSoftId;
    table_.emplace(std::move(id), std::move(record));
    return;
  }
  SoftwareInfo& known = *it->second;
  record->bMissingReminded = known.bMissingReminded;
  record->bUpdateReminded = known.bUpdateReminded;
  // Moved, not copied: the old texts leave with `record` and are freed after the lock.
  known = std::move(*record);
}

void CSoftwareMgr::RefreshRecord(SoftwareInfo* record) {
  if (!record) return;
  struct {
    QString regeditPath, exeName, newestVersion;
  } keys;
  {
    std::lock_guard<std::recursive_mutex> guard(tableLock_);
    keys = {record->strRegeditPath, record->strExeName, record->strSoftVersion};
  }
  Derived derived = Derive(keys.regeditPath, keys.exeName, keys.newestVersion);
  QString installDir = folderOf(derived.installedExe);

  // Swapped in: the old texts leave with `derived` and are freed after the lock.
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  record->strInstalledVersion.swap(derived.installedVersion);
  record->nState = derived.state;
  if (!derived.installedExe.isEmpty()) {
    record->strInstalledExe.swap(derived.installedExe);
    record->strInstallDir.swap(installDir);
  }
}

void CSoftwareMgr::RefreshInstallState() {
  std::vector<SoftwareInfo*> records;
  {
    std::lock_guard<std::recursive_mutex> guard(tableLock_);
    for (const auto& entry : table_) records.push_back(entry.second.get());
  }
  for (SoftwareInfo* record : records) RefreshRecord(record);
}

CSoftwareMgr::Derived CSoftwareMgr::Derive(const QString& regeditPath, const QString& exeName,
                                           const QString& newestVersion) const {
  Derived derived;
  derived.installedVersion = GetInstalledVersion(regeditPath);
  derived.installedExe = GetInstalledFile(regeditPath, exeName);
  derived.state = derived.installedExe.isEmpty() ? SOFT_STATE_NOT_INSTALLED
                                                 : CompareVersion(derived.installedVersion, newestVersion);
  return derived;
}

int CSoftwareMgr::GetSoftwareState(const QString& regeditPath, const QString& exeName,
                                   const QString& newestVersion) const {
  if (GetInstalledFile(regeditPath, exeName).isEmpty()) return SOFT_STATE_NOT_INSTALLED;
  return CompareVersion(GetInstalledVersion(regeditPath), newestVersion);
}

QString CSoftwareMgr::GetInstalledVersion(const QString& regeditPath) const {
  const std::optional<RegistryStore::Key> key = registry_.openUninstallKey(regeditPath);
  if (!key) return QString();
  if (std::optional<QString> version = readValue(*key, "DisplayVersion")) return *version;
  // Without a folder the name alone would be looked for in the working folder.
  const QString location = locationOf(*key);
  if (location.isEmpty()) return QString();
  const QString versionFile = location + kVersionFileName;
  return isFile(versionFile) ? ReadVersionFile(versionFile) : QString();
}

QString CSoftwareMgr::ReadVersionFile(const QString& packedPath) const {
  if (!decompressor_->isBound()) return QString();
  // Unpacked under a name of its own (two threads may read one client at once) in
  // the per-user runtime folder: the install folder is often not ours to write, and
  // the helper gives its file the mode 0666 & ~umask, so only a folder that no one
  // else may enter keeps it private. Without that folder the version stays unread.
  const QString folder = quillon::runtimeFolder();
  if (folder.isEmpty()) return QString();
  QTemporaryFile unpacked(folder + QStringLiteral("/quillon-version-XXXXXX.ini"));
  if (!unpacked.open()) return QString();
  unpacked.close();  // the name stays reserved; the file goes when `unpacked` does
  if (decompressor_->decompressFile(packedPath, unpacked.fileName(), 0, 100) != 0) return QString();

  N4Config* raw = NewConfig();
  if (!raw) return QString();
  raw->AddRef();
  const ConfigRef config(raw);
  if (config->Load(unpacked.fileName().toUtf8().constData()) != 0) return QString();
  return quillon::fromGbk(config->GetString("section", "version", ""));
}

QString CSoftwareMgr::GetInstallLocation(const QString& regeditPath) const {
  const std::optional<RegistryStore::Key> key = registry_.openUninstallKey(regeditPath);
  return key ? locationOf(*key) : QString();
}

QString CSoftwareMgr::GetInstalledFile(const QString& regeditPath, const QString& exeName) const {
  if (exeName.isEmpty() || !staysInFolder(exeName)) return QString();
  const QString location = GetInstallLocation(regeditPath);
  if (location.isEmpty()) return QString();
  const QString candidate = location + exeName;
  return isFile(candidate) ? candidate : QString();
}

QString CSoftwareMgr::GetSoftwareInfoValue(const QString& key) const {
  N4Config* store = softwareInfo_.load();
  if (!store) return QString();
  return quillon::fromGbk(store->GetString("softwareinfo", quillon::toGbk(key).constData(), ""));
}
