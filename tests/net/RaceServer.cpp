#include "RaceServer.h"

#include "Eventually.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using n4sdk::testserver::AcceptMode;
using n4sdk::testserver::FunctionScript;
using n4sdk::testserver::Reply;
using n4sdk::testserver::TestPushServer;

// Each server gets fresh settings held by N4Ref; the safety level is none and the heartbeat is 5.
N4Ref<N4Config> ServerSettings(const std::string& address) {
  N4Ref<N4Config> settings = HoldN4(NewConfig());
  settings->SetString("n4sdk", "servers", address.c_str());
  settings->SetString("safe", "safe_level", "none");
  settings->SetInt("n4sdk", "heartbeat_time", 5);
  return settings;
}

// Either a speed time or an error number counts as a result, so both an answer and a failure of
// the earlier server release a held one.
bool HasResult(N4Config* settings) {
  return settings->GetString("speed", "speed_time", nullptr)[0] != '\0' ||
         settings->GetString("speed", "error_no", nullptr)[0] != '\0';
}

namespace {

// A loopback port that is bound but not listening, so that connects are refused.
int BindWithoutListening(uint16_t* port) {
  // sin_port stays zero, so bind lets the kernel pick a free port and getsockname reads it back;
  // with no listen() the port stays reserved while connects to it are refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The test is marked failed, but the constructor still goes on with whatever port was read.
    ADD_FAILURE() << "no port to bind";
  }
  *port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

RaceServer::RaceServer(const ServerPlan& plan) : plan_(plan) {
  if (plan.kind == ServerPlan::kRefused) {
    uint16_t port = 0;
    boundFd_ = BindWithoutListening(&port);
    settings_ = ServerSettings("127.0.0.1:" + std::to_string(port));
    return;
  }
  push_ = std::make_unique<TestPushServer>();
  push_->setOnlineCount(plan.onLine);
  push_->setMaxConnection(plan.maxConnection);
  switch (plan.kind) {
    case ServerPlan::kEmptyBody:
      push_->script(TestPushServer::kLoadQuery, FunctionScript{Reply::kEmptyBody, plan.delayMs});
      break;
    case ServerPlan::kNoAnswer:
      push_->script(TestPushServer::kLoadQuery, FunctionScript{Reply::kNone, 0});
      break;
    case ServerPlan::kBadMessage:
      push_->script(TestPushServer::kLoadQuery, FunctionScript{Reply::kBadMessage, plan.delayMs});
      break;
    case ServerPlan::kMute:
      push_->setAcceptMode(AcceptMode::kSilent);
      break;
    default:
      push_->script(TestPushServer::kLoadQuery, FunctionScript{Reply::kNormal, plan.delayMs});
      break;
  }
  // The server starts stalled so that it sends no greeting until ReleaseAfter lets it go.
  if (plan.after >= 0) push_->setStalled(true);
  EXPECT_TRUE(push_->start());
  // The settings are made after start() so that the address carries the port the server really
  // bound.
  settings_ = ServerSettings(push_->address());
}

RaceServer::~RaceServer() {
  // The gate thread calls push_, so it is joined before push_ is stopped.
  if (gate_.joinable()) gate_.join();
  if (push_) push_->stop();
  if (boundFd_ >= 0) close(boundFd_);
}

void RaceServer::ReleaseAfter(N4Config* earlier) {
  gate_ = std::thread([this, earlier] {
    // The wait uses Eventually's default 15 second limit; if it times out the test fails, but the
    // server is still unstalled.
    EXPECT_TRUE(Eventually([&] { return HasResult(earlier); })) << "the earlier server never had a result";
    push_->setStalled(false);
  });
}
