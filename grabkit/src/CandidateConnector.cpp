/*
 * Puts ACE's non-blocking reactor connector behind CandidateConnector, so the race can start every
 * candidate at once with a time limit, and tests can substitute another connector.
 */
#include "CandidateConnector.h"

#include <ace/Connector.h>
#include <ace/SOCK_Connector.h>

#include <fcntl.h>

namespace {

class ReactorConnector final : public CandidateConnector {
 public:
  explicit ReactorConnector(ACE_Reactor* reactor) : connector_(reactor, 0) {}

  int connect(ProxyHandler* handler, const ACE_INET_Addr& address, const ACE_Time_Value& limit) override {
    const ACE_Synch_Options options(ACE_Synch_Options::USE_REACTOR, limit);
    // Any local address, no address reuse, read-write socket.
    return connector_.connect(handler, address, options, ACE_sap_any_cast(const ACE_INET_Addr&), 0, O_RDWR);
  }

 private:
  ACE_Connector<ProxyHandler, ACE_SOCK_Connector> connector_;
};

}  // namespace

std::unique_ptr<CandidateConnector> make_reactor_connector(ACE_Reactor* reactor) {
  return std::make_unique<ReactorConnector>(reactor);
}
