#include "app/CConfigManager.h"

#include "app/CCommTools.h"
#include "lx_common_z.h"
#include "n4sdk/n4config.h"
#include "platform/DataProtection.h"
#include "platform/Gbk.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>

namespace {

const char* const kFileNames[] = {"connectinfo.ini", "siteinfo.ini.rar", "softwareinfo.ini.rar",
                                  "pageurlinfo.ini.rar", "codesconfig.ini"};
constexpr int kCodesConfig = 4;

const QLatin1String kPackedSuffix(".rar");
const QByteArray kProtectedPrefix("dp1:");
const QByteArray kByteOrderMark("\xEF\xBB\xBF");

// File names on disk are UTF-8 bytes, whatever the process locale.
QByteArray fsPath(const QString& path) { return path.toUtf8(); }

// Whether a line of INI text is a section header, as the store reads one.
bool isSectionHeader(QByteArray line) {
  line = line.trimmed();
  if (!line.startsWith('[') || line.contains('\0')) return false;
  const int close = line.indexOf(']');
  if (close < 0) return false;
  const bool named = !line.mid(1, close - 1).trimmed().isEmpty();  // a nameless one opens no section
  const QByteArray rest = line.mid(close + 1).trimmed();
  return named && (rest.isEmpty() || rest.startsWith(';') || rest.startsWith('#'));
}

// Whether the store can have read anything of the file: every key lives in a
// section. A blank file is empty, not damaged.
bool isReadableIni(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray text = file.readAll();
  if (text.startsWith(kByteOrderMark)) text.remove(0, kByteOrderMark.size());  // as the store reads it
  if (text.trimmed().isEmpty()) return true;
  QByteArray lines = text;
  lines.replace('\r', '\n');
  for (const QByteArray& line : lines.split('\n')) {
    if (isSectionHeader(line)) return true;
  }
  return false;
}

// Loads `path` into `store`; why nothing could be read from it, or "" when it loaded.
QString loadProblem(N4Config* store, const QString& path) {
  if (store->Load(fsPath(path).constData()) != 0) return QStringLiteral("无法读取");
  return isReadableIni(path) ? QString() : QStringLiteral("无法解析");
}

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
    // The store stays empty whatever went wrong; the log says which file and why.
    const QString problem = LoadFile(store, path);
    if (!problem.isEmpty()) QLOG_INFO(QStringLiteral("[Quillon自身相关]配置文件%1: %2").arg(problem, path));
  }
}

QString CConfigManager::LoadFile(N4Config* store, const QString& path) const {
  const bool packed = path.endsWith(kPackedSuffix);
  // Only a copy this call unpacked is loaded: a stale unpacked file left beside
  // a missing or damaged pack must not pass for its content.
  const QString unpacked = packed ? path.left(path.size() - kPackedSuffix.size()) : QString();
  QString problem;
  if (!QFileInfo::exists(path)) {
    problem = QStringLiteral("不存在");
  } else if (!packed) {
    problem = loadProblem(store, path);
  } else if (const int error = decompressor_->decompressFile(path, unpacked, 0, 100); error != 0) {
    problem = QStringLiteral("无法解压(错误码:%1)").arg(error);
  } else {
    problem = loadProblem(store, unpacked);
  }
  if (packed) QFile::remove(unpacked);
  return problem;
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
