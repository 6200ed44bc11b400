/*
 * Turns the configured firm sites into normalized origins and answers origin lookups against them.
 * FromConfig adds the grabkit base address, the default site and each numbered site in turn. Add
 * parses and normalizes one entry, and Contains compares scheme, case-insensitive host and port,
 * with the scheme's default port filled in.
 */
#include "app/webtabs/FirmSites.h"

#include "app/webtabs/SitePageInfo.h"
#include "software/grabkitMgr.h"

#include <QUrl>

namespace {

int DefaultPort(const QString& scheme) { return scheme == QLatin1String("https") ? 443 : 80; }

}  // namespace

FirmSites FirmSites::FromConfig() {
  FirmSites sites;
  sites.Add(CGrabkitMgr::GetInstance()->SiteBaseUrl());
  sites.Add(SitePageValue("website_default"));
  // A missing or non-numeric count converts to 0, so no numbered site is read.
  const int count = SitePageValue("website_count").trimmed().toInt();
  for (int i = 1; i <= count; ++i) sites.Add(SitePageValue(QStringLiteral("website_%1").arg(i).toLatin1().constData()));
  return sites;
}

bool FirmSites::Add(const QString& site) {
  const QString text = site.trimmed();
  if (text.isEmpty()) return false;
  const QUrl url(text.contains(QLatin1String("://")) ? text : QLatin1String("http://") + text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return false;
  // port() gives the scheme default, 80 or 443, when the address names no port.
  origins_.push_back(Origin{scheme, url.host().toLower(), url.port(DefaultPort(scheme))});
  return true;
}

bool FirmSites::Contains(const QString& scheme, const QString& host, int port) const {
  const QString wantedScheme = scheme.toLower();
  const int wantedPort = port > 0 ? port : DefaultPort(wantedScheme);
  for (const Origin& origin : origins_) {
    if (origin.scheme == wantedScheme && origin.port == wantedPort &&
        origin.host.compare(host, Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}
