// A push server for tests and the demo, speaking the library's wire protocol on
// 127.0.0.1. It greets links, answers the load query (function 8), the software
// list (51029), the subscription (65010) and the heartbeat (20521), records every
// request, and pushes notices (20520) on demand or on a timer after a link
// subscribes. Each behaviour can be scripted to misbehave.
//
// All operations are safe from any thread; the server runs on a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PushTable.h"

namespace n4sdk::testserver {

struct RecordedRequest {
  uint64_t link = 0;  // which link, numbered from 1 in accept order
  int kind = 0;
  int functionId = 0;
  bool bodyValid = false;  // the body parsed as a table
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> rows;  // every value as text
  // The value of `field` in row `row`, or "" when there is none.
  std::string value(const std::string& field, size_t row = 0) const;
};

enum class Reply {
  kNormal,
  kEmptyBody,   // an answer whose body item is empty
  kBadMessage,  // a message frame whose bytes are no message
  kBadFrame,    // a frame the client must refuse (it closes the link)
  kNone,        // no answer
};

struct FunctionScript {
  Reply reply = Reply::kNormal;
  int delayMs = 0;
};

enum class AcceptMode {
  kNormal,
  kReset,   // reset each link as soon as it is accepted
  kSilent,  // accept, then never read or answer
};

class TestPushServer {
 public:
  static constexpr int kLoadQuery = 8;
  static constexpr int kPushNotice = 20520;
  static constexpr int kHeartbeat = 20521;
  static constexpr int kSoftwareInfo = 51029;
  static constexpr int kDownloadCount = 51030;
  static constexpr int kSubscribe = 65010;

  TestPushServer();
  ~TestPushServer();
  TestPushServer(const TestPushServer&) = delete;
  TestPushServer& operator=(const TestPushServer&) = delete;

  // Listens on 127.0.0.1:port (0: a free port) with SO_REUSEADDR; false on failure.
  bool start(uint16_t port = 0);
  // Closes the listener and every link; start may be called again.
  void stop();
  uint16_t port() const { return port_; }
  // "127.0.0.1:<port>", the form of the [n4sdk] servers setting.
  std::string address() const;

  // Per server.
  void setOnlineCount(int count);  // sent in the greeting
  void sendStatus(int count);      // sets it and sends a status frame on every link
  void setMaxConnection(int count);  // the load answer's max_connection
  void setAcceptMode(AcceptMode mode);
  void setStalled(bool stalled);   // stop reading and answering (keepalives too)
  void closeListener();            // new connects are refused once it returns; links stay
  void dropLinks(bool reset);      // close every link: FIN, or RST when `reset`

  // Per function.
  void script(int functionId, FunctionScript script);
  void setSoftwareList(PushTable rows);
  // Pushes a 20520 message with these rows to every greeted link.
  void push(const PushTable& rows);
  // After a link subscribes, each table is pushed to it after its delay.
  void setSubscribeNotices(std::vector<std::pair<int, PushTable>> notices);

  // Called on the server's thread with a line for every request and link event.
  void setLog(std::function<void(const std::string&)> log);

  // Records.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(int functionId) const;
  bool waitForRequests(int functionId, size_t count, std::chrono::milliseconds timeout) const;
  size_t greetedLinks() const;  // links that got a greeting, ever
  size_t openLinks() const;
  bool waitForGreeted(size_t count, std::chrono::milliseconds timeout) const;
  bool waitForOpenLinks(size_t count, std::chrono::milliseconds timeout) const;
  // Keepalives answered, on every link together.
  bool waitForPongs(size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Link;
  using Time = std::chrono::steady_clock::time_point;

  void run();
  void post(std::function<void()> task);
  void acceptOne();
  void readFrom(Link& link);
  void writeTo(Link& link);
  void handleMessage(Link& link, std::string_view payload);
  void answer(uint64_t link, int functionId, const FunctionScript& script, std::string body);
  void sendTo(uint64_t link, const std::string& bytes);
  void closeLink(uint64_t link, bool reset);
  std::vector<uint64_t> greetedIds() const;
  void log(const std::string& line);
  template <class Predicate>
  bool waitFor(std::chrono::milliseconds timeout, Predicate done) const;

  // Settings and records, under mutex_.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int online_ = 0;
  int maxConnection_ = 1000;
  AcceptMode acceptMode_ = AcceptMode::kNormal;
  bool stalled_ = false;
  std::map<int, FunctionScript> scripts_;
  PushTable softwareList_;
  std::vector<std::pair<int, PushTable>> subscribeNotices_;
  std::function<void(const std::string&)> log_;
  std::vector<RecordedRequest> requests_;
  size_t greeted_ = 0;
  size_t open_ = 0;
  size_t pongs_ = 0;
  std::vector<std::function<void()>> tasks_;
  bool running_ = false;
  bool stopping_ = false;

  // Server thread only (and start/stop around it).
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  uint64_t nextLink_ = 1;
  std::map<uint64_t, std::unique_ptr<Link>> links_;
  std::multimap<Time, std::function<void()>> timers_;
  std::thread thread_;
};

}  // namespace n4sdk::testserver
