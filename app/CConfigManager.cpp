#include "app/CConfigManager.h"

#include "app/CCommTools.h"
#include "lx_common_z.h"
#include "n4sdk/n4config.h"
#include "platform/DataProtection.h"
#include "platform/Gbk.h"
#include "platform/Log.h"

#include <QFile>

namespace {

const char* const kFileNames[] = {"connectinfo.ini", "siteinfo.ini.rar", "softwareinfo.ini.rar",
                                  "pageurlinfo.ini.rar", "codesconfig.ini"};
constexpr int kCodesConfig = 4;

const QLatin1String kPackedSuffix(".rar");
const QByteArray kProtectedPrefix("dp1:");

// File names on disk are UTF-8 bytes, whatever the process locale.
QByteArray fsPath(const QString& path) { return path.toUtf8(); }

}  // namespace

CConfigManager* CConfigManager::GetInstance() {
  static CConfigManager* const instance = new CConfigManager();
  return instance;
}

CConfigManager::CConfigManager() {
  LoadDecompressor();
  LoadConfigFiles();
}

CConfigManager::~CConfigManager() {
  for (N4Config* store : stores_) {
    if (store) store->Release();
  }
}

void CConfigManager::LoadDecompressor() {
  decompressor_ = std::make_unique<quillon::DecompressorLibrary>(CCommTools::GetAppPath(3) +
                                                                 QLatin1String(LX_COMMON_Z_FILE_NAME));
}

void CConfigManager::LoadConfigFiles() {
  for (size_t i = 0; i < stores_.size(); ++i) {
    N4Config* store = NewConfig();
    if (!store) continue;
    store->AddRef();
    stores_[i] = store;

    const QString path = GetConfFilePath(QLatin1String(kFileNames[i]));
    if (path.isEmpty()) continue;
    if (!path.endsWith(kPackedSuffix)) {
      store->Load(fsPath(path).constData());
      continue;
    }
    // Only a copy this call unpacked is loaded: a stale unpacked file left beside
    // a missing or damaged pack must not pass for its content.
    const QString unpacked = path.left(path.size() - kPackedSuffix.size());
    if (decompressor_->decompressFile(path, unpacked, 0, 100) == 0) {
      store->Load(fsPath(unpacked).constData());
    }
    QFile::remove(unpacked);
  }
}

N4Config* CConfigManager::GetConfig(const QString& fileName) const {
  for (size_t i = 0; i < stores_.size(); ++i) {
    if (fileName == QLatin1String(kFileNames[i])) return stores_[i];
  }
  return nullptr;
}

QString CConfigManager::GetConfFilePath(const QString& fileName) {
  const QString folder = CCommTools::GetAppPath(0);
  return folder.isEmpty() ? QString() : folder + fileName;
}

CConfigManager::LockedConfig CConfigManager::LockCodesConfig() {
  return LockedConfig{std::unique_lock<std::mutex>(codesLock_), stores_[kCodesConfig]};
}

bool CConfigManager::SetProxyPassword(N4Config* connectInfo, const QString& password) {
  if (!connectInfo) return false;
  if (password.isEmpty()) return connectInfo->SetString("proxy", "password", "") == 0;
  const std::optional<QByteArray> sealed = quillon::protectData(quillon::toGbk(password));
  if (!sealed) {
    QLOG_INFO(QStringLiteral("[Quillon自身相关]代理密码无法加密保存, 密钥文件不可用: %1")
                  .arg(quillon::dataProtectionKeyPath()));
    return false;
  }
  const QByteArray stored = kProtectedPrefix + sealed->toBase64();
  return connectInfo->SetString("proxy", "password", stored.constData()) == 0;
}

QString CConfigManager::GetProxyPassword(N4Config* connectInfo) {
  if (!connectInfo) return QString();
  const QByteArray stored(connectInfo->GetString("proxy", "password", ""));
  if (stored.isEmpty()) return QString();
  if (!stored.startsWith(kProtectedPrefix)) return quillon::fromGbk(stored);

  const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kProtectedPrefix.size()),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  const std::optional<QByteArray> plain =
      decoded ? quillon::unprotectData(*decoded) : std::optional<QByteArray>();
  if (!plain) {
    QLOG_INFO(QStringLiteral("[Quillon自身相关]代理密码无法读取(已损坏或不属于当前用户), 按未设置处理"));
    return QString();
  }
  return quillon::fromGbk(*plain);
}
