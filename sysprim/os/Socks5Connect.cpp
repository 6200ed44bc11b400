/*
 * Opens a TCP tunnel through a SOCKS5 proxy. socks5_open does method selection and any
 * authentication, then a CONNECT request is sent and its reply read. Any step's code other than 1
 * is returned, and the socket closes.
 */
#include "Socks5Steps.h"
#include "TunnelIo.h"
#include "sysprim/ProxyTunnel.h"

extern "C" int socks5_tcp_connect(const char* proxyHost, uint16_t proxyPort, const char* host, uint16_t port,
                                  const char* user, const char* password) {
  using namespace ORVIK2;
  TunnelSocket fd(socks5_open(proxyHost, proxyPort, user, password));
  if (fd.Get() < 0) return fd.Release();
  int step = socks5_send_request(fd.Get(), host, port, SOCKS5_CONNECT);
  if (step == 1) step = socks5_read_reply(fd.Get(), nullptr, nullptr);
  return step == 1 ? fd.Release() : step;
}
