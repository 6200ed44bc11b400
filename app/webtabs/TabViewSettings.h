// How every tab's web view is set up when its tab opens. GUI thread.
#pragma once

#include <QString>

class QWebView;

// The per-user folder of the web views' offline application cache
// (<user cache folder>/quillon/webcache), created owner-only when missing.
QString OfflineWebCachePath();

// Every link delegated (a click goes to linkClicked, the tab stays on its page), no
// context menu, the offline application cache on and kept in OfflineWebCachePath().
void ApplyTabViewSettings(QWebView* view);
