// The updater's job: the files of an update pack into the install folder, and the
// new version into the uninstall registry, as one step. Every step and every
// failure is a log line; a failure leaves the install folder and the registry as
// they were. First of all it finishes what runs cut off earlier left in the install
// folder (EarlierRuns.h), whatever the rest of the command holds.
#pragma once

#include "updater/UpdaterCommand.h"

namespace quillon {
class RegistryStore;
}

namespace updater {

// Reads "Updater.xml" in the pack's folder, copies every listed file that the pack
// holds into the install folder (after checking each against its listed CRC-32), and
// sets "DisplayVersion" of the registry key to the "Version" of EXE's entry. True
// when all of it was done.
bool RunUpdate(const UpdaterCommand& command, const quillon::RegistryStore& registry);

}  // namespace updater
