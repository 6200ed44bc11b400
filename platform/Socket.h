// A connected socket that a race handed over and no download took.
#pragma once

namespace quillon {

// Closes `socket` when it is one (>= 0).
void closeSocket(int socket);

}  // namespace quillon
