/*
 * Runs one start of a race on the reactor thread. handle_exception() reads the race limits, starts
 * a connection for each server in the plan until one connects at once, then arms the race timer.
 * Each candidate pairs a ProxyHandler with the connection it hands over to and stays in
 * candidates_ for the handler's life. The timer reports to the race through timed_out(); a READ
 * notification from the race gives up every candidate's handshake.
 */
#include "HttpSpeedTestEventHandler.h"

#include <ace/Log_Msg.h>
#include <ace/Reactor.h>

#include <cerrno>

#include "GrabkitLog.h"
#include "HttpSpeedTest.h"
#include "ProxyHandshake.h"

namespace {

ACE_Time_Value from_ms(int64_t ms) {
  // 1500 ms gives 1 s and 500,000 µs.
  return ACE_Time_Value(static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000));
}

// The proxy configuration's type holds the interface's grabkit_proxy_type codes.
static_assert(grabkit::kProxyHttp == GRABKIT_PROXY_HTTP && grabkit::kProxySocks4 == GRABKIT_PROXY_SOCKS4 &&
                  grabkit::kProxySocks5 == GRABKIT_PROXY_SOCKS5 && grabkit::kProxyNone == GRABKIT_PROXY_NONE,
              "proxy type codes differ from the interface's");

}  // namespace

HttpSpeedTestEventHandler::HttpSpeedTestEventHandler(ACE_Reactor* reactor, HttpSpeedTest* race,
                                                     grabkit::SpeedTestPlan plan, CandidateConnector* connector)
    : ACE_Event_Handler(reactor), race_(race), plan_(std::move(plan)), connector_(connector) {}

HttpSpeedTestEventHandler::~HttpSpeedTestEventHandler() {
  // The timer is cancelled and queued notifications purged, so that the reactor keeps no pointer
  // to a destroyed handler.
  if (timer_id_ != -1) reactor()->cancel_timer(timer_id_);
  reactor()->purge_pending_notifications(this);
}

int HttpSpeedTestEventHandler::handle_exception(ACE_HANDLE) {
  ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "<HttpSpeedTest::handle_exception> speed start\n"));
  // The limits are read before any connect, since both the connect time-outs and the race timer
  // use them.
  limits_ = grabkit::race_limits();
  for (const grabkit::RaceCandidate& server : plan_.candidates) {
    if (start(server) == Started::kConnected) {
      // The later candidates are not started; the time-out still is, so that a
      // handshake that fails after all is heard of.
      ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "<HttpSpeedTest::handle_exception> Connection connected ok right now\n"));
      break;
    }
  }
  // The timer is armed even after an immediate connection, so a later handshake failure is still
  // heard of.
  timer_id_ = reactor()->schedule_timer(this, nullptr, from_ms(limits_.race_ms));
  if (timer_id_ == -1) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpSpeedTest::handle_exception> schedule_timer failed\n"));
  }
  return 0;
}

int HttpSpeedTestEventHandler::handle_timeout(const ACE_Time_Value&, const void*) {
  // Cleared so that the destructor does not cancel a timer that has already fired.
  timer_id_ = -1;
  race_->timed_out(limits_.race_ms);
  return 0;
}

int HttpSpeedTestEventHandler::handle_input(ACE_HANDLE) {
  end_handshakes();
  return 0;
}

void HttpSpeedTestEventHandler::end_handshakes() {
  for (const std::unique_ptr<Candidate>& candidate : candidates_) candidate->proxy.give_up();
}

HttpSpeedTestEventHandler::Started HttpSpeedTestEventHandler::start(const grabkit::RaceCandidate& server) {
  if (grabkit::is_unset_address(server.ip)) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<HttpSpeedTest::handle_exception> server %d has no address\n", server.index));
    return Started::kDropped;
  }
  // The candidate is stored before any check, so one dropped later is still in candidates_ and is
  // given up with the rest.
  candidates_.push_back(std::make_unique<Candidate>(race_, server, reactor()));
  ProxyHandler& proxy = candidates_.back()->proxy;
  // A proxy of type "none" means the servers are reached directly.
  const bool through_proxy = plan_.proxy && plan_.proxy->type != grabkit::kProxyNone;
  // Without a proxy, the handler gets type none with the server itself as its proxy address, so
  // the connect goes straight to the server.
  const int accepted =
      through_proxy ? proxy.set_proxy(plan_.proxy->type, plan_.proxy->ip.c_str(), plan_.proxy->port,
                                      plan_.proxy->username.c_str(), plan_.proxy->password.c_str())
                    : proxy.set_proxy(grabkit::kProxyNone, server.ip.c_str(), server.port, "", "");
  if (accepted != 0) return Started::kDropped;
  // Once its handshake is through, the handler hands over to this candidate's connection.
  proxy.set_next(&candidates_.back()->conn);
  if (proxy.set_target(server.ip.c_str(), server.port) != 0) return Started::kDropped;

  ACE_INET_Addr address;
  // The address comes from the handler's proxy host and port (the server's own without a proxy)
  // and must be IPv4.
  if (address.set(static_cast<u_short>(proxy.proxy_port()), proxy.proxy_host().c_str(), 1, AF_INET) != 0) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "connect to %s:%d error, no IPv4 address\n", proxy.proxy_host().c_str(),
               proxy.proxy_port()));
    return Started::kDropped;
  }
  // The handler is given the connect limit before the connect is made.
  proxy.connecting(static_cast<int>(limits_.connect_ms));
  // A connection that failed was logged and closed by its handler.
  if (connector_->connect(&proxy, address, from_ms(limits_.connect_ms)) == 0) return Started::kConnected;
  // EWOULDBLOCK means the non-blocking connect is still under way; any other error drops the
  // candidate.
  return errno == EWOULDBLOCK ? Started::kUnderWay : Started::kDropped;
}
