/*
 * Turns the [proxy] section of a connect-info store and a server list into held N4Config objects
 * that a race reads. A server whose configuration cannot be made is left out of the set.
 */
#include "software/RaceSettings.h"

#include "n4sdk/n4config.h"
#include "platform/Gbk.h"

namespace {

// Callers check the held result for null and return it unchanged.
N4Ref<N4Config> NewHeldConfig() { return HoldN4(NewConfig()); }

}  // namespace

int ProxyTypeCode(const QByteArray& proxyType) {
  if (proxyType == "http") return GRABKIT_PROXY_HTTP;
  if (proxyType == "socks4") return GRABKIT_PROXY_SOCKS4;
  if (proxyType == "socks5") return GRABKIT_PROXY_SOCKS5;
  return GRABKIT_PROXY_NONE;
}

std::optional<ProxyInfo> ReadProxyInfo(N4Config* connectInfo, const ProxyPasswordReader& password) {
  if (!connectInfo) return std::nullopt;
  const QByteArray type = connectInfo->GetString("proxy", "proxy_type", "");
  if (type.isEmpty()) return std::nullopt;
  ProxyInfo proxy;
  // GetString's text is wrapped in a QByteArray to parse it, so "" or "80x" gives port 0.
  proxy.port = QByteArray(connectInfo->GetString("proxy", "port", "")).toInt();
  proxy.ip = connectInfo->GetString("proxy", "ip", "");
  proxy.username = connectInfo->GetString("proxy", "user_name", "");
  // Without a reader the password stays empty. With one, the plain text is converted to GBK like
  // the other 8-bit fields.
  if (password) proxy.password = quillon::toGbk(password(connectInfo));
  proxy.type = ProxyTypeCode(type);
  return proxy;
}

N4Ref<N4Config> MakeServerConfig(const ServerEntry& server) {
  N4Ref<N4Config> config = NewHeldConfig();
  if (!config) return config;
  config->SetString("server", "ip", server.host.toUtf8().constData());
  config->SetInt("server", "port", server.port.toInt());
  return config;
}

N4Ref<N4Config> MakeProxyConfig(const ProxyInfo& proxy) {
  N4Ref<N4Config> config = NewHeldConfig();
  if (!config) return config;
  config->SetInt("proxy", "port", proxy.port);
  config->SetString("proxy", "ip", proxy.ip.constData());
  config->SetString("proxy", "username", proxy.username.constData());
  config->SetString("proxy", "password", proxy.password.constData());
  config->SetInt("proxy", "type", proxy.type);
  return config;
}

std::shared_ptr<const ServerConfigSet> MakeServerConfigSet(const std::vector<ServerEntry>& servers,
                                                           const std::optional<ProxyInfo>& proxy) {
  auto set = std::make_shared<ServerConfigSet>();
  for (const ServerEntry& server : servers) {
    N4Ref<N4Config> config = MakeServerConfig(server);
    if (!config) continue;
    // configs takes the raw pointer before the reference moves into held, so both vectors keep the
    // same length and order.
    set->configs.push_back(config.get());
    set->held.push_back(std::move(config));
  }
  // A proxy configuration that cannot be made leaves proxy null, the same as no proxy.
  if (proxy) set->proxy = MakeProxyConfig(*proxy);
  return set;
}
