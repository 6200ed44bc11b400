// A client program as the software table has it installed, and starting it. Its
// program name comes from the server: only the install folder's own file of that
// name is ever started, directly and with no arguments, never through the desktop's
// opener. GUI thread (the table is read under its lock).
#pragma once

#include "software/SoftwareInfo.h"

#include <QString>

#include <optional>

namespace quillon {
class Launcher;
}

struct InstalledClient {
  QString program;  // the installed program file, "" when none was found
  QString exeName;
  QString installDir;
  int state = SOFT_STATE_NOT_INSTALLED;
};

// The table's record of `softId`, copied under its lock; nothing when it has none.
std::optional<InstalledClient> FindInstalledClient(const QString& softId);

// Starts `client.program` when it is the install folder's own file of the client's
// name (IsInInstallFolder); a refusal or a failed start is a log line that begins
// with `logTag`, and the user is not told. Nothing for an empty program or no
// launcher.
void StartInstalledClient(quillon::Launcher* launcher, const InstalledClient& client, const QString& logTag);
