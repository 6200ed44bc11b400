// Start-up's hand-over to the download manager: the configuration stores it reads,
// the proxy password, the download-count request and the update box, which
// software/ cannot reach, and the launcher that starts installers and the updater.
#pragma once

#include "software/grabkitMgr.h"

#include <memory>

class CConfigManager;
namespace quillon {
class Launcher;
}

// Hands the manager what it needs from `configs` and the server link, then builds
// it (the first CGrabkitMgr::GetInstance). GUI thread, once, before the main window.
CGrabkitMgr* StartDownloadManager(CConfigManager* configs);

// The manager's update prompt: one update box, made at the program's first own
// update and kept from then on, each time given the new command and the main window
// (a Mainwin, or none) and shown. Its "升级" starts the command through `launcher`.
CGrabkitMgr::UpdatePrompt MakeUpdatePrompt(std::shared_ptr<quillon::Launcher> launcher);
