// Internal: the per-user folder that holds the named pipes' sockets.
#pragma once

#include <string>

namespace ORVIK2 {

// $XDG_RUNTIME_DIR/sysprim when XDG_RUNTIME_DIR is a folder of this user alone,
// else /tmp/sysprim-<uid>; created 0700 when missing. It must be a real folder
// (no symbolic link) of this user that nobody else may enter, so that whatever is
// found there was put there by this user. Empty, with errno set, when it is not.
std::string PipeFolder();

}  // namespace ORVIK2
