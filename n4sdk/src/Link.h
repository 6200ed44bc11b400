// The network side of one N4Connection: the TCP link, the greeting, keepalives and
// the frames, run on the reactor thread; and the little state other threads share
// with it (the callback, the send queue, whether notifications may still start).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FrameReader.h"
#include "LinkSettings.h"
#include "Reactor.h"
#include "n4sdk/n4callback.h"

namespace n4sdk {

class Connection;

class Link final : public ReactorClient, public std::enable_shared_from_this<Link> {
 public:
  // Bytes that may wait to be written before Send refuses more.
  static constexpr size_t kMaxQueued = 32u << 20;

  explicit Link(Connection* owner) : owner_(owner) {}
  ~Link();

  // Any thread.
  bool attach(CCallbackInterface* callback);
  // False when already started.
  bool start(const LinkSettings& settings);
  // 0, or negative when the link is not ready or too much is waiting.
  int queue(std::string frame);
  // No notification starts after this returns; the link is dropped.
  void stop();
  // stop(), and no owner any more; gives back the callback for its final Release.
  CCallbackInterface* detach();
  int onlineCount() const { return online_.load(std::memory_order_relaxed); }

  // ReactorClient.
  void onEvents(uint32_t events) override;
  void onTimer(Clock::time_point now) override;
  Clock::time_point nextDeadline() const override;

 private:
  enum class State { kIdle, kResolving, kConnecting, kGreeting, kReady, kDone };

  void begin();
  void resolved(std::vector<Endpoint> endpoints);
  void connectNext();
  void connected();
  void readAll();
  bool handleFrame(const Frame& frame);
  void flush();
  void write(std::string bytes);
  void updateInterest();
  void fail();
  void finish();
  bool stopped();
  void post(void (Link::*step)());
  template <class Notify>
  void notify(Notify&& call);

  // Shared with other threads, under mutex_.
  std::mutex mutex_;
  Connection* owner_;
  CCallbackInterface* callback_ = nullptr;
  bool started_ = false;
  bool stopped_ = false;  // Close or the last Release: notifications end
  bool ready_ = false;    // Send is accepted
  std::string outgoing_;
  size_t queued_ = 0;     // outgoing_ plus what the reactor has not written yet
  bool flushPosted_ = false;
  std::atomic<int> online_{0};

  // Reactor thread only.
  LinkSettings settings_;
  State state_ = State::kIdle;
  uint64_t id_ = 0;
  int fd_ = -1;
  std::vector<Endpoint> endpoints_;
  size_t nextEndpoint_ = 0;
  FrameReader reader_;
  std::string writing_;
  size_t written_ = 0;
  Clock::time_point connectDeadline_ = Clock::time_point::max();
  Clock::time_point nextPing_ = Clock::time_point::max();
  int unanswered_ = 0;
  uint32_t pingSequence_ = 0;
};

}  // namespace n4sdk
