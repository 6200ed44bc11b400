/*
 * Prepares a program folder for link tests and points the link's configuration at it. The
 * constructor copies a library from the build and sets two environment variables to paths inside
 * this folder. configureLink() then gives CConnectMgr a site-info config and, in two of its modes,
 * a stock-codes reader, which the destructor clears again.
 */
#include "LinkProgramFolder.h"

#include "app/CConfigManager.h"
#include "app/StockCodes.h"
#include "n4sdk/n4config.h"
#include "net/ConnectMgr.h"
#include "platform/Gbk.h"

LinkProgramFolder::LinkProgramFolder() {
  copied_ = copyFromBuild(QStringLiteral("liblx_common_z.so"));
  qputenv("QUILLON_KEY_FILE", (keyDir_.path() + QStringLiteral("/key")).toUtf8());
  qputenv("QUILLON_REGISTRY", path(QStringLiteral("registry")).toUtf8());
}

LinkProgramFolder::~LinkProgramFolder() {
  // Before the manager it reads goes.
  if (codesReaderSet_) CConnectMgr::SetStockCodesReader(nullptr);
}

// Ready only when the library copy succeeded and the key folder was made.
bool LinkProgramFolder::ready() const { return copied_ && keyDir_.isValid(); }

bool LinkProgramFolder::writeServers(const std::vector<std::string>& addresses) const {
  // For two addresses the text is "[siteinfo]", "servercount=2", then "server1=" with the first
  // address and "server2=" with the second, numbered from 1; it is stored packed as
  // conf/siteinfo.ini.rar.
  QByteArray text = "[siteinfo]\nservercount=" + QByteArray::number(static_cast<int>(addresses.size())) + "\n";
  for (size_t i = 0; i < addresses.size(); ++i) {
    text += "server" + QByteArray::number(static_cast<int>(i + 1)) + "=" + QByteArray(addresses[i].c_str()) + "\n";
  }
  return writePacked(QStringLiteral("conf/siteinfo.ini.rar"), text);
}

bool LinkProgramFolder::writeStockCodes(const QByteArray& codes) const {
  return write(QStringLiteral("conf/codesconfig.ini"), "[zixuninfo]\ncodes=" + codes + "\n");
}

void LinkProgramFolder::configureLink(LinkConfig from) {
  if (from == LinkConfig::kProgramManager) {
    CConnectMgr::SetSiteInfoConfig(CConfigManager::GetInstance()->GetConfig(QStringLiteral("siteinfo.ini.rar")));
    CConnectMgr::SetStockCodesReader(&ReadStockCodes);
    codesReaderSet_ = true;
    return;
  }
  // The other modes use a manager owned by this folder, kept in config_.
  config_ = std::make_unique<CConfigManager>();
  if (from == LinkConfig::kOwnManagerWithCodes) {
    // ReadStockCodes, over this folder's manager instead of the program's.
    CConfigManager* configs = config_.get();
    // The reader holds a plain pointer to config_'s manager, so it works only while that manager
    // lives; the destructor unsets it.
    CConnectMgr::SetStockCodesReader([configs] {
      const CConfigManager::LockedConfig locked = configs->LockCodesConfig();
      // The codes value is read while the codes config is locked and is decoded from GBK; with no
      // config the reader gives an empty string.
      return locked.config ? quillon::fromGbk(locked.config->GetString("zixuninfo", "codes", "")) : QString();
    });
    codesReaderSet_ = true;
  }
  CConnectMgr::SetSiteInfoConfig(config_->GetConfig(QStringLiteral("siteinfo.ini.rar")));
}
