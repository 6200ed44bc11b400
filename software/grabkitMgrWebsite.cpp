// CGrabkitMgr: the start-up race over the firm's web sites.
#include "software/grabkitMgr.h"

#include "platform/Gbk.h"
#include "platform/Log.h"

#include <algorithm>

namespace {

// "host:port", split at the first colon; without one the whole text is both.
ServerEntry ParseWebsite(const QString& value) {
  const int colon = value.indexOf(QLatin1Char(':'));
  if (colon < 0) return ServerEntry{value, value, QString()};
  return ServerEntry{value.left(colon), value.mid(colon + 1), QString()};
}

}  // namespace

void CGrabkitMgr::StartWebsiteSpeedTest() {
  if (websiteRace_) return;
  std::vector<ServerEntry> sites;
  if (pageUrlInfo_) {
    const int count = std::max(0, QByteArray(pageUrlInfo_->GetString("sitepageinfo", "website_count", "")).toInt());
    for (int i = 1; i <= count; ++i) {
      const QByteArray key = QStringLiteral("website_%1").arg(i).toLatin1();
      sites.push_back(ParseWebsite(quillon::fromGbk(pageUrlInfo_->GetString("sitepageinfo", key.constData(), ""))));
    }
  }
  websiteRace_.reset(environment_.grabkit.new_speed_test());
  if (!websiteRace_) return;

  const std::optional<ProxyInfo> proxy = ReadProxyInfo(connectInfo_.get(), environment_.proxyPassword);
  std::shared_ptr<const ServerConfigSet> settings = MakeServerConfigSet(sites, proxy);
  KeepRaceSettings(settings);
  DownloadUserData* const user = NewUserData(QStringLiteral("0"), PHASE_WEBSITE, 0);  // no process, no generation
  QLOG_INFO(proxy ? QStringLiteral("[软件下载]代理连接测速") : QStringLiteral("[软件下载]无代理连接测速"));
  // With no site grabkit refuses the race, and the default stays.
  websiteRace_->start_speed_test(const_cast<N4Config**>(settings->configs.data()), settings->count(),
                                 settings->proxy.get(), &CGrabkitMgr::speed_test_result, user);
}
