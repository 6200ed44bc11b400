// Waiting for the program to end: the program holds its single-instance lock
// ("Quillon" in the per-user runtime folder) for as long as it runs.
#pragma once

#include "platform/SingleInstanceLock.h"

#include <QString>

#include <memory>

namespace updater {

// How long the updater waits: QUILLON_UPDATER_WAIT_MS when it holds a positive
// number, else 30 s.
int ProgramWaitMs();

// Waits up to `timeoutMs` until no process holds the program's lock, then holds it,
// so that the program cannot start while its files are replaced. A lock whose state
// cannot be told at all is returned as it is (state Failed): the program cannot
// have it either. Null when the program still runs at the end of the wait.
std::unique_ptr<quillon::SingleInstanceLock> WaitForProgramEnd(int timeoutMs);

}  // namespace updater
