/*
 * Sets up each tab's web view and the shared folder of the offline application cache.
 */
#include "app/webtabs/TabViewSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

QString OfflineWebCachePath() {
  const QString path =
      QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/quillon/webcache");
  // Owner-only permissions are set only when this call created the folder; an existing one keeps
  // its own.
  if (!QFileInfo::exists(path) && QDir().mkpath(path))
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

void ApplyTabViewSettings(QWebView* view) {
  view->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
  view->setContextMenuPolicy(Qt::NoContextMenu);
  view->settings()->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, true);
  const QString cachePath = OfflineWebCachePath();
  // The cache path is global to all views, so it is set only when it differs.
  if (QWebSettings::offlineWebApplicationCachePath() != cachePath)
    QWebSettings::setOfflineWebApplicationCachePath(cachePath);
}
