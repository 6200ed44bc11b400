// Sockets that grabkit hands over as plain descriptors.
#pragma once

namespace quillon {

// Closes a connected socket the program was given and will not use; a negative
// handle is left alone.
void closeSocketHandle(int handle);

}  // namespace quillon
