// One candidate connection of the connect race: the connector connects it
// (to the proxy, or straight to the server), then it runs the proxy's handshake
// on the reactor thread and hands its socket to the next handler, whose open()
// it calls. A failure closes the socket and tells nobody: the race learns of it
// only through its time-out. Once the next handler is no longer wanted (the race
// is over), a connection that stands is closed and a handshake is given up.
//
// Where the handshake stands is one grabkit::ProxyHandshake step that changes
// only through change(), which logs the step entered (each failure with a line
// of its own; never the password). Everything runs on the reactor thread, one
// event at a time: no lock.
#pragma once

#include <ace/INET_Addr.h>
#include <ace/Log_Msg.h>
#include <ace/Reactor.h>
#include <ace/SOCK_Stream.h>
#include <ace/Svc_Handler.h>
#include <ace/Synch_Traits.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "GrabkitLog.h"
#include "ProxyHandshake.h"
#include "ProxyRequests.h"

template <class T>
class Proxy_T : public ACE_Svc_Handler<ACE_SOCK_Stream, ACE_NULL_SYNCH> {
  using Base = ACE_Svc_Handler<ACE_SOCK_Stream, ACE_NULL_SYNCH>;
  using Step = grabkit::HandshakeStep;
  using Event = grabkit::HandshakeEvent;
  using Failure = grabkit::HandshakeFailure;

 public:
  explicit Proxy_T(ACE_Reactor* reactor = ACE_Reactor::instance()) : Base(nullptr, nullptr, reactor) {}

  // 0, or -1 with nothing stored: a null text, a port outside 1-65535, a type
  // other than 0, 1, 3 and 4, a host of "0.0.0.0" or empty (either would reach a
  // listener on this machine), or SOCKS5 credentials that RFC 1929 cannot carry.
  int set_proxy(int type, const char* host, int port, const char* user, const char* password) {
    if (host == nullptr || user == nullptr || password == nullptr || port <= 0 || port > 65535) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<Proxy_T<T>::set_proxy> unusable proxy address or credentials\n"));
      return -1;
    }
    if (type != grabkit::kProxyHttp && type != grabkit::kProxySocks4 && type != grabkit::kProxySocks5 &&
        type != grabkit::kProxyNone) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<Proxy_T<T>::set_proxy> proxy type %d refused\n", type));
      return -1;
    }
    if (host[0] == '\0' || std::strcmp(host, "0.0.0.0") == 0) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<Proxy_T<T>::set_proxy> no address \"%s\" to connect to\n", host));
      return -1;
    }
    if (type == grabkit::kProxySocks5 && user[0] != '\0' &&
        (std::strlen(user) > grabkit::kMaxSocks5CredentialBytes ||
         std::strlen(password) > grabkit::kMaxSocks5CredentialBytes)) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<Proxy_T<T>::set_proxy> sock5 user name or password over %d bytes\n",
                 static_cast<int>(grabkit::kMaxSocks5CredentialBytes)));
      return -1;
    }
    proxy_host_ = host;
    proxy_port_ = port;
    handshake_.configure(type, user, password);
    return 0;
  }

  void set_next(T* next) { next_ = next; }

  // The server to reach. Through a proxy it is resolved here to IPv4, which the
  // requests carry: -1 when it does not resolve or the port is outside 1-65535.
  int set_target(const char* host, int port) {
    if (handshake_.type() == grabkit::kProxyNone) return 0;
    ACE_INET_Addr address;
    if (host == nullptr || port <= 0 || port > 65535 ||
        address.set(static_cast<u_short>(port), host, 1, AF_INET) != 0) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<Proxy_T<T>::set_target> no IPv4 address for %s:%d\n",
                 host != nullptr ? host : "", port));
      return -1;
    }
    handshake_.set_target(address.get_ip_address(), static_cast<uint16_t>(port));
    return 0;
  }

  const std::string& proxy_host() const { return proxy_host_; }
  int proxy_port() const { return proxy_port_; }
  Step step() const { return handshake_.step(); }

  // The connector is about to connect, giving up after `limit_ms`.
  bool connecting(int limit_ms) {
    connect_limit_ms_ = limit_ms;
    return change(Event::kConnect);
  }

  // The connection stands: the first request goes out, or, without a proxy, the
  // socket goes on at once.
  int open(void* = nullptr) override {
    if (!next_->wanted()) {
      fail(Failure::kRaceOver, 0);
      return 0;
    }
    const Event opening = handshake_.opening();
    if (opening == Event::kOpenDirect) {
      if (change(Event::kOpenDirect)) hand_over();
      return 0;
    }
    const std::optional<std::string> request = handshake_.request(opening);
    if (!request || !change(opening)) {
      fail(Failure::kSendFailed, EINVAL);
      return 0;
    }
    queue(*request);
    if (reactor()->register_handler(this, ACE_Event_Handler::READ_MASK | ACE_Event_Handler::WRITE_MASK) != 0) {
      fail(Failure::kSendFailed, errno);
      return 0;
    }
    registered_ = true;
    return 0;
  }

  // Reactor thread: the race is over, so a handshake still waiting for its proxy
  // is given up (a silent proxy would otherwise keep the socket for good).
  void give_up() {
    const Step now = step();
    if (now == Step::kAwaitingMethod || now == Step::kAwaitingAuth || now == Step::kAwaitingConnect) {
      fail(Failure::kRaceOver, 0);
    }
  }

  // Reads no more than the awaited reply: what follows it stays on the socket.
  int handle_input(ACE_HANDLE = ACE_INVALID_HANDLE) override {
    char buffer[grabkit::kMaxProxyReplyBytes];
    const std::size_t room = sizeof buffer - handshake_.reply_size();
    const ssize_t peeked = ::recv(get_handle(), buffer, room, MSG_PEEK | MSG_DONTWAIT);
    if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    const std::size_t wanted = peeked > 0 ? handshake_.wanted(buffer, static_cast<std::size_t>(peeked)) : 0;
    if (wanted == 0 || ::recv(get_handle(), buffer, wanted, MSG_DONTWAIT) != static_cast<ssize_t>(wanted)) {
      fail(Failure::kReadFailed, 0);
      return 0;
    }
    handshake_.take(buffer, wanted);
    const grabkit::ReplyVerdict verdict = handshake_.judge();
    if (!verdict.complete) return 0;
    if (verdict.event == Event::kFail) {
      fail(verdict.failure, verdict.detail);
    } else if (verdict.event == Event::kGranted) {
      if (change(Event::kGranted)) hand_over();
    } else {
      const std::optional<std::string> request = handshake_.request(verdict.event);
      if (!request || !change(verdict.event)) {
        fail(Failure::kSendFailed, EINVAL);
        return 0;
      }
      queue(*request);
      reactor()->schedule_wakeup(this, ACE_Event_Handler::WRITE_MASK);
    }
    return 0;
  }

  int handle_output(ACE_HANDLE = ACE_INVALID_HANDLE) override {
    if (sent_ < pending_.size()) {
      const ssize_t sent =
          ::send(get_handle(), pending_.data() + sent_, pending_.size() - sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) fail(Failure::kSendFailed, errno);
        return 0;
      }
      sent_ += static_cast<std::size_t>(sent);
      if (sent_ < pending_.size()) return 0;
    }
    pending_.clear();
    sent_ = 0;
    reactor()->cancel_wakeup(this, ACE_Event_Handler::WRITE_MASK);
    return 0;
  }

  // The connector gave up on the connection after its time-out.
  int handle_timeout(const ACE_Time_Value&, const void*) override {
    if (step() == Step::kConnecting) fail(Failure::kConnectTimedOut, connect_limit_ms_);
    return 0;
  }

  // Frees nothing: the race owns its handlers. Only a connection that failed
  // while connecting still has its socket to close.
  int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override {
    ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "<Proxy<T>::handle_close,fd:%d, Mask:%d\n", static_cast<int>(handle),
               static_cast<int>(mask)));
    if (step() == Step::kConnecting) fail(Failure::kConnectFailed, connect_error());
    return 0;
  }

 private:
  // The one way the handshake changes; false when the event does not apply.
  bool change(Event event, Failure failure = Failure::kNone, int detail = 0) {
    if (!handshake_.apply(event)) return false;
    log_step(failure, detail);
    return true;
  }

  void log_step(Failure failure, int detail) const {
    const int fd = static_cast<int>(get_handle());
    switch (step()) {
      case Step::kFailed:
        if (failure == Failure::kConnectFailed) {
          ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "connect to %s:%d error, %s\n", proxy_host_.c_str(), proxy_port_,
                     std::strerror(detail)));
        } else if (failure == Failure::kConnectTimedOut) {
          ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "connect to %s:%d error, not connected in %d ms\n",
                     proxy_host_.c_str(), proxy_port_, detail));
        } else {
          ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "%s\n", grabkit::describe(failure, detail).c_str()));
        }
        break;
      case Step::kThrough:
        if (handshake_.type() == grabkit::kProxySocks4) {
          ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "<Proxy_T<T>::handle_input> sock4 connection ok\n"));
        } else if (handshake_.type() == grabkit::kProxySocks5) {
          ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "<<Proxy_T<T>::handle_input> sock5 connection ok\n"));
        } else if (handshake_.type() == grabkit::kProxyHttp) {
          ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "<<Proxy_T<T>::handle_input> httpconnection proxy connected\n"));
        } else {
          ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "<Proxy_T<T>::open> connected to %s:%d\n", proxy_host_.c_str(),
                     proxy_port_));
        }
        break;
      default:
        ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "<Proxy_T<T>> fd:%d %s:%d %s\n", fd, proxy_host_.c_str(), proxy_port_,
                   grabkit::step_name(step())));
        break;
    }
  }

  // The request waits for the socket to be writable.
  void queue(std::string request) {
    pending_ = std::move(request);
    sent_ = 0;
  }

  void unwatch() {
    if (!registered_) return;
    registered_ = false;
    reactor()->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
  }

  void hand_over() {
    unwatch();
    const ACE_HANDLE handle = get_handle();
    set_handle(ACE_INVALID_HANDLE);
    next_->set_handle(handle);
    next_->open(nullptr);
  }

  void fail(Failure failure, int detail) {
    if (!change(Event::kFail, failure, detail)) return;
    unwatch();
    peer().close();
  }

  // Why the connector's connection failed: the socket's pending error, or,
  // when the connector closed the socket already, errno.
  int connect_error() {
    int error = 0;
    socklen_t length = sizeof error;
    if (get_handle() == ACE_INVALID_HANDLE ||
        ::getsockopt(get_handle(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error == 0) {
      error = errno != 0 ? errno : ENOTCONN;
    }
    return error;
  }

  grabkit::ProxyHandshake handshake_;
  std::string proxy_host_;
  int proxy_port_ = -1;
  T* next_ = nullptr;
  std::string pending_;  // the request going out
  std::size_t sent_ = 0;
  bool registered_ = false;
  int connect_limit_ms_ = 0;
};
