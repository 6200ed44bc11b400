/*
 * Runs name look-ups on one worker thread that the first resolve call starts. Requests queue under
 * the mutex, and the worker takes them one at a time in arrival order. It does each look-up and
 * calls its callback with the lock released. stop marks the resolver as stopping, drops whatever
 * is still queued, and joins the worker outside the lock.
 */
#include "Resolver.h"

#include "altstack/ScopedAltStack.h"

#include <netdb.h>

#include <cstring>

namespace n4sdk {
namespace {

// AF_UNSPEC allows both IPv4 and IPv6 answers, and SOCK_STREAM keeps only TCP ones. AI_NUMERICSERV
// makes the port decimal text, so no service-name look-up happens. Any getaddrinfo failure yields
// an empty vector.
std::vector<Endpoint> lookUp(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::vector<Endpoint> endpoints;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return endpoints;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    // An address longer than sockaddr_storage is skipped so the memcpy below cannot overrun
    // Endpoint::address.
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Endpoint endpoint;
    std::memcpy(&endpoint.address, ai->ai_addr, ai->ai_addrlen);
    endpoint.length = ai->ai_addrlen;
    endpoints.push_back(endpoint);
  }
  // This is reached only when getaddrinfo succeeded, so `found` is a list it allocated.
  freeaddrinfo(found);
  return endpoints;
}

}  // namespace

bool Resolver::resolve(std::string host, uint16_t port, Done done) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return false;
  // The thread starts under the lock, so two first calls racing each other still start exactly one
  // worker.
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  queue_.push_back(Request{std::move(host), port, std::move(done)});
  wake_.notify_one();
  return true;
}

void Resolver::stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
    // The thread is taken out under the lock and joined after it is released, because the worker
    // needs the mutex to wake and see stopping_. A second stop finds no thread to join.
    thread.swap(thread_);
  }
  wake_.notify_one();
  if (thread.joinable()) thread.join();
}

void Resolver::run() {
  const altstack::ScopedAltStack signalStack;  // see Reactor::run
  for (;;) {
    Request request;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // stopping_ is tested before the queue, so a stop ends the worker even if requests were
      // queued after the clear.
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      request = std::move(queue_.front());
      queue_.pop_front();
    }
    // done runs without the lock, so it may call resolve again. A request already taken when stop
    // is called still completes before the join returns.
    request.done(lookUp(request.host, request.port));
  }
}

}  // namespace n4sdk
