// The web addresses of section "sitepageinfo" of "pageurlinfo.ini.rar", read afresh
// at every call (GBK in the file). GUI thread.
#pragma once

#include <QString>

// The value of `key`; "" when the key, the file or the configuration is missing.
QString SitePageValue(const char* key);

// The base web address B that tab addresses start with: "website_default" until the
// download manager's web-site race picks a server.
QString CurrentSiteBaseUrl();
