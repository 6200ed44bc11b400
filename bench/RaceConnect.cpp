/*
 * Parses the server and proxy texts and runs grabkit's connect race. race_connect builds one
 * config object per server plus an optional proxy config, then starts the race with an Outcome as
 * user data. It waits until on_result reports or kLongestRace passes, then stops the race and
 * reads the outcome under its lock. on_result keeps only the first report and closes any later
 * winner's socket.
 */
#include "RaceConnect.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "http_download_impl.h"
#include "n4sdk/n4config.h"
#include "n4sdk/n4ref.h"

namespace {

// Longer than any race's time-out: the race always reports, this only guards
// against a library that does not.
constexpr auto kLongestRace = std::chrono::seconds(60);

// Shared by the waiting caller and the result callback; its fields are read and written under
// lock.
struct Outcome {
  std::mutex lock;
  std::condition_variable ended;
  bool reported = false;
  int socket = -1;
  ServerAddress winner;
  std::string error;
};

void on_result(int socket, std::string ip, int port, int error_code, const char* error_text, void* user) {
  auto* outcome = static_cast<Outcome*>(user);
  std::lock_guard<std::mutex> guard(outcome->lock);
  if (outcome->reported) {
    // A winner after the time-out, before the race was stopped: nobody takes it.
    if (error_code == 0) ::close(socket);
    return;
  }
  outcome->reported = true;
  // The socket and address are kept only on success; on failure the socket stays at -1 and the
  // text is recorded instead.
  if (error_code == 0) {
    outcome->socket = socket;
    outcome->winner = ServerAddress{std::move(ip), port};
  } else {
    outcome->error = error_text != nullptr ? error_text : "the race failed";
  }
  outcome->ended.notify_all();
}

std::string address_text(const ServerAddress& a) { return a.host + ":" + std::to_string(a.port); }

// The race connects over IPv4 only.
bool parse_ipv4_address(const std::string& text, ServerAddress* out, std::string* error) {
  if (!parse_server_address(text, out, error)) return false;
  // A host starting with '[' is the bracketed IPv6 form, which is refused here.
  if (out->host.front() != '[') return true;
  *error = "\"" + text + "\": grabkit connects over IPv4 only";
  return false;
}

}  // namespace

ProxySetting direct_connection() { return ProxySetting{GRABKIT_PROXY_NONE, {}, {}, {}}; }

bool parse_proxy(const std::string& text, ProxySetting* out, std::string* error) {
  const struct {
    const char* scheme;
    int type;
  } kinds[] = {{"http://", GRABKIT_PROXY_HTTP}, {"socks4://", GRABKIT_PROXY_SOCKS4}, {"socks5://", GRABKIT_PROXY_SOCKS5}};
  for (const auto& kind : kinds) {
    const std::string scheme = kind.scheme;
    // A text shorter than the scheme simply fails to match.
    if (text.compare(0, scheme.size(), scheme) != 0) continue;
    std::string rest = text.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    // Any '@' is refused, so credentials never come from the text.
    if (rest.find('@') != std::string::npos) {
      *error = "\"" + text + "\": give the proxy's user with --proxy-user and its password in GRABKIT_PROXY_PASSWORD";
      return false;
    }
    ProxySetting proxy{kind.type, {}, {}, {}};
    if (!parse_ipv4_address(rest, &proxy.address, error)) return false;
    *out = std::move(proxy);
    return true;
  }
  *error = "\"" + text + "\" is not http://HOST:PORT, socks4://HOST:PORT or socks5://HOST:PORT";
  return false;
}

bool parse_server_list(const std::string& text, std::vector<ServerAddress>* out, std::string* error) {
  std::vector<ServerAddress> servers;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    ServerAddress server;
    // Without a comma, npos minus start as the length takes the rest of the text, so "a:1,b:2"
    // yields "a:1" and then "b:2".
    if (!parse_ipv4_address(text.substr(start, comma - start), &server, error)) return false;
    servers.push_back(std::move(server));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *out = std::move(servers);
  return true;
}

std::string server_list_text(const std::vector<ServerAddress>& servers) {
  std::string text;
  // A separator goes before every entry but the first.
  for (const ServerAddress& s : servers) text += (text.empty() ? "" : ", ") + address_text(s);
  return text;
}

int race_connect(const std::vector<ServerAddress>& servers, const ProxySetting& proxy, ServerAddress* winner,
                 std::string* error) {
  // The race copies what it reads when it starts: these may go at the return.
  std::vector<N4Ref<N4Config>> held;
  std::vector<N4Config*> configs;
  for (const ServerAddress& s : servers) {
    held.push_back(HoldN4(NewConfig()));
    held.back()->SetString("server", "ip", s.host.c_str());
    held.back()->SetInt("server", "port", s.port);
    // configs holds the raw pointers the race reads, each owned by the matching entry of held.
    configs.push_back(held.back().get());
  }
  N4Ref<N4Config> proxy_config;
  if (proxy.type != GRABKIT_PROXY_NONE) {
    proxy_config = HoldN4(NewConfig());
    proxy_config->SetInt("proxy", "port", proxy.address.port);
    proxy_config->SetString("proxy", "ip", proxy.address.host.c_str());
    proxy_config->SetString("proxy", "username", proxy.user.c_str());
    proxy_config->SetString("proxy", "password", proxy.password.c_str());
    proxy_config->SetInt("proxy", "type", proxy.type);
  }
  // An empty server list also ends here, before any race starts.
  if (held.empty() || !held.back() || (proxy.type != GRABKIT_PROXY_NONE && !proxy_config)) {
    *error = "no configuration objects";
    return -1;
  }

  Outcome outcome;
  speed_test* race = new_speed_test();
  if (race->start_speed_test(configs.data(), static_cast<int>(configs.size()), proxy_config.get(), &on_result,
                             &outcome) != 0) {
    *error = "grabkit refused the race (see its log)";
    return -1;
  }
  {
    std::unique_lock<std::mutex> guard(outcome.lock);
    // The predicate covers a report that came before the wait began; after kLongestRace the wait
    // gives up with reported still false.
    outcome.ended.wait_for(guard, kLongestRace, [&] { return outcome.reported; });
  }
  // After this no result comes any more, not even a late winner's.
  race->stop_speed_test();
  std::lock_guard<std::mutex> guard(outcome.lock);
  // The socket is the test: a reported failure and no report both leave it at -1, and the message
  // tells the two apart.
  if (outcome.socket < 0) {
    *error = "no connection to " + server_list_text(servers) +
             (proxy.type != GRABKIT_PROXY_NONE ? " through " + address_text(proxy.address) : std::string()) + ": " +
             (outcome.reported ? outcome.error : std::string("the race never reported"));
    return -1;
  }
  *winner = outcome.winner;
  return outcome.socket;
}
