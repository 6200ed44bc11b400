// CUDPBroadcast: UDP broadcasts on one port, and a thread that hands every
// datagram arriving on that port, from any sender, to a callback.
//
// Made -> Init (socket bound to the port) -> Start (the thread receives) -> Stop
// or Destroy (the loop notices within about 1 s and closes the socket) -> a new
// Init before a new Start. Init is not called while the thread runs. Broadcast
// may be called from any thread; it sends from Init until the loop closes the
// socket and fails after that.
#pragma once

#include <stdint.h>

#include <mutex>

#include "CThread.h"
#include "SysprimApi.h"

namespace ORVIK2 {

// The data (followed by a 0 byte) is valid only during the call; the result is
// ignored. Runs on the object's thread, one datagram at a time.
typedef int (*UDPRecvCallback)(void* user, char* data, int length);

class SYSPRIM_API CUDPBroadcast : public CThread {
 public:
  CUDPBroadcast();
  // Stops a running thread (within about 1 s) and closes a socket still held.
  ~CUDPBroadcast() override;

  // Keeps the three and makes the socket (closing one held before): 0 when it
  // is bound to the port, -1 when any step failed (the reason is printed).
  int Init(unsigned int port, UDPRecvCallback callback, void* user);
  void Start();
  // One datagram to 255.255.255.255 at the port, without waiting: the bytes sent
  // or -1.
  int Broadcast(const char* data, int length);
  // Stop(-1), then deletes the object, which was made with new.
  void Destroy();

  int32_t Run() override;

 private:
  SYSPRIM_LOCAL int CreateSock();
  SYSPRIM_LOCAL void CloseSock();

  uint32_t m_port;
  UDPRecvCallback m_callback;
  void* m_user;
  int m_socket;
  std::mutex m_socketLock;  // guards m_socket: Broadcast never sends on a descriptor the loop closed
};

}  // namespace ORVIK2
