// The callback object attached to each connection made by CreateConnection. It hands
// the middleware's notifications to the handlers installed for the connection (the
// connection table holds them) and turns received bytes into a message. The
// middleware calls Release once, when the connection is freed: the connection's
// entry is forgotten and the object deleted.
#pragma once

#include "n4sdk/n4callback.h"

class MyCallback final : public CCallbackInterface {
 public:
  explicit MyCallback(N4Connection* connection) : connection_(connection) {}

  // The middleware neither asks for interfaces nor counts references of its own.
  int QueryInterface(const char*, IKnown**) override { return 0; }
  unsigned long AddRef() override { return 0; }
  unsigned long Release() override;

  void OnReserved1(N4Connection*) override {}
  void OnReserved2(N4Connection*) override {}
  void OnReady(N4Connection* connection) override;
  void OnClose(N4Connection* connection) override;
  void OnReserved3(N4Connection*) override {}
  void OnReserved4(N4Connection*) override {}
  void OnReceived(N4Connection* connection, int reserved, const void* data, int length) override;
  void OnReserved5(N4Connection*) override {}
  void OnReserved6(N4Connection*) override {}
  void OnReserved7(N4Connection*) override {}
  void OnReserved8(N4Connection*) override {}
  void OnReserved9(N4Connection*) override {}
  void OnReserved10(N4Connection*) override {}

 private:
  ~MyCallback() = default;

  N4Connection* const connection_;
};
