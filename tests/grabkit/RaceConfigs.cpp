/*
 * Builds the configuration objects a connect race reads, one per server() call. Each server() adds
 * a new configuration, owned by held_, and appends its raw pointer to pointers_, which servers()
 * and count() expose as an array. speed_test() and last_server() change the newest server, so at
 * least one server() call must come first. proxy() replaces any earlier proxy configuration.
 */
#include "RaceConfigs.h"

namespace gktest {

RaceConfigs& RaceConfigs::server(const std::string& ip, int port) {
  held_.push_back(HoldN4(NewConfig()));
  held_.back()->SetString("server", "ip", ip.c_str());
  held_.back()->SetInt("server", "port", port);
  pointers_.push_back(held_.back().get());
  return *this;
}

RaceConfigs& RaceConfigs::speed_test(const std::string& ip, int port) {
  last_server()->SetString("speed_test", "ip", ip.c_str());
  last_server()->SetInt("speed_test", "port", port);
  return *this;
}

RaceConfigs& RaceConfigs::proxy(int type, const std::string& ip, int port, const std::string& user,
                                const std::string& password) {
  proxy_ = HoldN4(NewConfig());
  proxy_->SetInt("proxy", "port", port);
  proxy_->SetString("proxy", "ip", ip.c_str());
  proxy_->SetString("proxy", "username", user.c_str());
  proxy_->SetString("proxy", "password", password.c_str());
  proxy_->SetInt("proxy", "type", type);
  return *this;
}

void RaceConfigs::clear() {
  // The pointers are nulled but kept, so after clear() count() still gives the old number and
  // servers() yields only nulls.
  for (N4Config*& pointer : pointers_) pointer = nullptr;
  held_.clear();
  proxy_.reset();
}

}  // namespace gktest
