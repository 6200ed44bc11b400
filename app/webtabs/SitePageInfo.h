// The web addresses of section "sitepageinfo" of "pageurlinfo.ini.rar", read afresh
// at every call (GBK in the file). GUI thread.
#pragma once

#include <QString>

// The value of `key`; "" when the key, the file or the configuration is missing.
QString SitePageValue(const char* key);
