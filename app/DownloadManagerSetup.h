// Start-up's hand-over to the download manager: the configuration stores it reads,
// the proxy password and the download-count request, which software/ cannot reach.
#pragma once

class CConfigManager;
class CGrabkitMgr;

// Hands the manager what it needs from `configs` and the server link, then builds
// it (the first CGrabkitMgr::GetInstance). GUI thread, once, before the main window.
CGrabkitMgr* StartDownloadManager(CConfigManager* configs);
