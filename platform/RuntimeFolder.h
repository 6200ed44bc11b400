// The per-user runtime folder: home of the single-instance lock and of the
// window-message sockets. Only this user may enter it, so whatever is found there
// was put there by this user.
#pragma once

#include <QString>

namespace quillon {

// The folder, without a trailing '/':
//   QUILLON_RUNTIME_DIR when set (created 0700 when missing; for tests),
//   else XDG_RUNTIME_DIR when it passes the check below,
//   else /tmp/quillon-<uid>, created 0700 when missing.
// The folder must be a real directory (no symbolic link) owned by this user with
// no access for group or others. Empty, with *error set, when no folder passes.
// Computed afresh on every call (a few system calls).
QString runtimeFolder(QString* error = nullptr);

}  // namespace quillon
