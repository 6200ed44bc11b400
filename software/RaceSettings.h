// The settings a grabkit connect race reads: one configuration per server and the
// proxy's from "connectinfo.ini".
#pragma once

#include "n4sdk/n4ref.h"
#include "software/DownloadPaths.h"
#include "software/DownloadProcess.h"

#include <QString>

#include <functional>
#include <optional>

class N4Config;

// Gives the plain proxy password of a "connectinfo.ini" store.
using ProxyPasswordReader = std::function<QString(N4Config* connectInfo)>;

// grabkit's proxy type for "proxy_type" (compared exactly): "http", "socks4" and
// "socks5" their codes, any other text GRABKIT_PROXY_NONE (straight to the servers).
int ProxyTypeCode(const QByteArray& proxyType);

// [proxy] of `connectInfo`: nothing when "proxy_type" is empty or the store is
// missing. "port" not a decimal number reads 0.
std::optional<ProxyInfo> ReadProxyInfo(N4Config* connectInfo, const ProxyPasswordReader& password);

// Section "server": "ip" the host, "port" the port read as a decimal number (0 when
// it is none). Null when no configuration can be made.
N4Ref<N4Config> MakeServerConfig(const ServerEntry& server);

// Section "proxy": "port", "ip", "username", "password", "type", set in this order.
N4Ref<N4Config> MakeProxyConfig(const ProxyInfo& proxy);

// One configuration per server, in order, and the proxy's when there is one.
std::shared_ptr<const ServerConfigSet> MakeServerConfigSet(const std::vector<ServerEntry>& servers,
                                                           const std::optional<ProxyInfo>& proxy);
