// What runs of the updater that were cut off (a kill, a power cut) left in an install
// folder: their staging folders (StagingFolder.h). Each is finished the way its
// journal says: completed when it was going forward (every new copy was in the
// staging folder before the first file was placed, so the update can always be
// finished, and a pack downloaded again may lack the files already placed), taken
// back when it was being taken back; then removed. A folder without a journal holds
// nothing that is installed and is removed. Only folders of the updater's name, of
// this user, not held by a running updater, and with a journal that names nothing
// outside the install folder are touched; any other is left as it is, with a log line.
#pragma once

#include <QString>

namespace quillon {
class RegistryStore;
}

namespace updater {

// Finishes the staging folders of earlier runs in `installFolder` (without a
// trailing '/'); the versions they set go into `registry`.
void FinishEarlierRuns(const QString& installFolder, const quillon::RegistryStore& registry);

}  // namespace updater
