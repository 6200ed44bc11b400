/*
 * Reads and writes the codes through the configuration that CConfigManager hands out under its
 * lock. Each LockedConfig lives only in its inner block, so GBK decoding and logging run after the
 * lock is released.
 */
#include "app/StockCodes.h"

#include "app/CConfigManager.h"
#include "n4sdk/n4config.h"
#include "platform/Gbk.h"
#include "platform/Log.h"

QString ReadStockCodes() {
  QByteArray codes;
  {
    CConfigManager::LockedConfig store = CConfigManager::GetInstance()->LockCodesConfig();
    if (store.config) codes = store.config->GetString("zixuninfo", "codes", "");
  }
  return quillon::fromGbk(codes);
}

bool WriteStockCodes(const QString& codes) {
  const QByteArray path = CConfigManager::GetConfFilePath(QStringLiteral("codesconfig.ini")).toUtf8();
  bool stored = false;
  bool saved = false;
  {
    CConfigManager::LockedConfig store = CConfigManager::GetInstance()->LockCodesConfig();
    if (store.config) {
      stored = store.config->SetString("zixuninfo", "codes", quillon::toGbk(codes).constData()) == 0;
      // Save runs only after SetString returned 0. The log below depends on stored alone, so a
      // failed save is reported only through the return value.
      saved = stored && store.config->Save(path.constData()) == 0;
    }
  }
  if (!stored) QLOG_INFO(QStringLiteral("[Quillon自身相关]自选股代码含换行, 不能存为一行, 未保存"));
  return saved;
}
