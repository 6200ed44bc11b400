// Internal: the 64 instances of a named pipe, as byte locks in a file beside its
// socket ("slots." where the socket's name has "pipe.").
//
// A client takes a free instance (an open file description's lock on one byte)
// before it connects, and hands that description to the server as its first
// message on the connection. The instance is then taken for as long as the server
// holds the connection, also after the client went away, and is free again once
// the server lets the connection go. So the system counts the instances: a client
// connects while one is free, whatever the server is doing, and a server that is
// not reading never has to refuse a client that may have written already.
#pragma once

#include <sys/types.h>

#include <string>

namespace ORVIK2 {

constexpr unsigned kPipeInstances = 64;

// The instances file of the pipe whose socket is at `socketPath`.
std::string SlotsPathFor(const std::string& socketPath);

// Server: replaces whatever is at `path` by a fresh file with every instance
// free; false with errno set when that fails. Tells which file it made.
bool MakeSlots(const std::string& path, dev_t* device, ino_t* inode);

// Client: a descriptor that holds a free instance of the file at `path`, waiting
// at most `waitMs` for one to come free. -1 with errno ENOENT when there is no
// such file (no server), EBUSY when every instance stayed taken.
int TakeSlot(const std::string& path, int waitMs);

// Whether `fd` is the file (`device`, `inode`), or the file now at `path`.
bool IsFile(int fd, dev_t device, ino_t inode);
bool IsFileAt(int fd, const std::string& path);

// Client: sends the first message of a connection, which carries `slot`.
bool SendSlot(int socket, int slot);
// Server: the slot of a connection's first message; -1 with errno EAGAIN while
// none has come, with another errno when the first message is no slot or the
// client is gone.
int ReceiveSlot(int socket);

}  // namespace ORVIK2
