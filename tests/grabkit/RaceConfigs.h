// The configuration objects a connect race reads, as the program fills them: one
// per server ("server" or "speed_test" section) and one for the proxy.
#pragma once

#include <string>
#include <vector>

#include "n4sdk/n4config.h"
#include "n4sdk/n4ref.h"

namespace gktest {

class RaceConfigs {
 public:
  // "server" "ip" and "port".
  RaceConfigs& server(const std::string& ip, int port);
  // The last server's "speed_test" "ip" and "port" too.
  RaceConfigs& speed_test(const std::string& ip, int port);
  // "proxy": "port", "ip", "username", "password", "type", in the program's order.
  RaceConfigs& proxy(int type, const std::string& ip, int port, const std::string& user = "",
                     const std::string& password = "");
  // The last server's configuration, or the proxy's, to add keys or leave some out.
  N4Config* last_server() { return held_.back().get(); }

  N4Config** servers() { return pointers_.data(); }
  int count() const { return static_cast<int>(pointers_.size()); }
  N4Config* proxy_config() { return proxy_.get(); }
  // Frees every configuration: a race must have copied what it needs.
  void clear();

 private:
  std::vector<N4Ref<N4Config>> held_;
  std::vector<N4Config*> pointers_;
  N4Ref<N4Config> proxy_;
};

}  // namespace gktest
