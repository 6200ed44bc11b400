/*
 * Reads one sitepageinfo value from the shared configuration manager and decodes it from GBK.
 */
#include "app/webtabs/SitePageInfo.h"

#include "app/CConfigManager.h"
#include "n4sdk/n4config.h"
#include "platform/Gbk.h"

QString SitePageValue(const char* key) {
  N4Config* pages = CConfigManager::GetInstance()->GetConfig(QStringLiteral("pageurlinfo.ini.rar"));
  // Without that configuration the answer is an empty QString.
  if (!pages) return QString();
  return quillon::fromGbk(QByteArray(pages->GetString("sitepageinfo", key, "")));
}
