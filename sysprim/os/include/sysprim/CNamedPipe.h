// CNamedPipe: a one-way message pipe of this user. Any number of clients send
// messages (Write, which connects by itself); one server reads them (Create, then
// Read). One object is either the server or a client.
//
// The pipe is a Unix socket of the sequenced-packet kind, so every message
// arrives whole with its length, named "pipe.<name>" in sysprim's per-user folder
// ($XDG_RUNTIME_DIR/sysprim when that is usable, else /tmp/sysprim-<uid>; 0700,
// ours alone). The name is escaped as CSharedMem's names are, and hashed when the
// socket's path would be too long; names are cut to 246 characters.
//
// The server has 64 instances. A client connects while one is free, whatever
// the server is doing, and its messages wait until the server reads them; its
// instance is taken until the server, reading, finds the client gone (or drops
// it) and lets the connection go. When none is free, a client waits at most
// SYSPRIM_PIPE_WAIT_MS (from the environment; 50 by default) milliseconds for one
// and is then refused. Messages to the server that are longer than its Read
// buffer, and empty ones, end that client's connection and are lost.
// Diagnostics go to standard output.
#pragma once

#include <sys/types.h>

#include "SysprimApi.h"

namespace ORVIK2 {

class SYSPRIM_API CNamedPipe {
 public:
  static constexpr unsigned kInstances = 64;
  // As a Read time-out: wait without limit.
  static constexpr unsigned kInfinite = 0xFFFFFFFFu;

  explicit CNamedPipe(const char* name);
  // Ends every connection; a server removes its socket.
  ~CNamedPipe();
  CNamedPipe(const CNamedPipe&) = delete;
  CNamedPipe& operator=(const CNamedPipe&) = delete;

  // Server: makes the pipe with every instance free. A socket left by a server
  // that died is replaced; false when another server of the name is alive or the
  // socket cannot be made.
  bool Create();
  // Server: the next message from any client, from the lowest-numbered client
  // that has one: true with the message in `buffer` and its length in
  // `transferred`; false when `milliseconds` (kInfinite: no limit) ran out or
  // the wait failed. One thread reads.
  bool Read(void* buffer, unsigned size, unsigned& transferred, unsigned milliseconds);

  // Client: connects to the server, taking a free instance. False when there is
  // no server or no instance came free.
  bool Connect();
  // Client: sends one message, connecting first when needed. When the server
  // dropped this client (it restarted, say), connects again and sends once more.
  bool Write(const void* data, unsigned size);

 private:
  // Takes the next waiting client into a free instance: 1 when a client was
  // handled, 0 when none waits or no instance is free, -1 on failure.
  int _ConnectToNewClient();
  // Ends the connection of instance `index`, which is then free for a client.
  void _DisconnectAndReconnect(unsigned index);
  SYSPRIM_LOCAL bool MakePath();
  SYSPRIM_LOCAL bool Bind();
  SYSPRIM_LOCAL int TakeMessage(unsigned index, void* buffer, unsigned size, unsigned& transferred);
  SYSPRIM_LOCAL bool CollectSlot(unsigned index);
  SYSPRIM_LOCAL bool Send(const void* data, unsigned size);
  SYSPRIM_LOCAL void CloseClient();

  char m_name[256];
  char m_path[108];  // the socket's path, once known
  int m_client = -1;
  int m_listener = -1;
  int m_instances[kInstances];
  // The instance each client handed over with its first message, -1 until then.
  int m_slots[kInstances];
  dev_t m_socketDevice = 0;  // the socket file this server made
  ino_t m_socketInode = 0;
  dev_t m_slotsDevice = 0;  // and its instances file
  ino_t m_slotsInode = 0;
};

}  // namespace ORVIK2
