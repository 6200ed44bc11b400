// Making a folder's entries durable: a rename or a new name in the folder `path`
// survives a power cut once SyncFolder returns true. Safe from any thread.
#pragma once

#include <QString>

namespace quillon {

bool SyncFolder(const QString& path);

}  // namespace quillon
