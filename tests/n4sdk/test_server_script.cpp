// The demo's push server: its script file, and the program itself.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "PollUntil.h"
#include "RecordingCallback.h"
#include "Ref.h"
#include "ServerScript.h"
#include "TempFiles.h"
#include "TestPushServer.h"
#include "n4sdk/n4sdk.h"

using n4sdk::testserver::ServerScript;
using n4sdk::testserver::TestPushServer;
using namespace std::chrono_literals;

// The test's environment is passed to the spawned server.
extern char** environ;

namespace {

// The script's two software sections become the two rows of the list, and the notice section
// becomes one pushed row. load_delay_ms holds back the answer to the load query.
const char kScript[] =
    "[server]\n"
    "online_count=4\n"
    "max_connection=100\n"
    "load_delay_ms=600000\n"
    "[software1]\n"
    "vc_soft_id=1001\n"
    "vc_soft_name=\xBD\xBB\xD2\xD7\n"
    "l_soft_size=3670016\n"
    "[software2]\n"
    "vc_soft_id=1002\n"
    "vc_newpack_downpath=http://127.0.0.1/p\n"
    "[notice1]\n"
    "after_seconds=0\n"
    "c_indextype=16\n"
    "vc_title=\xB9\xAB\xB8\xE6\n";

// A connection made, greeted and sending `functionId` with no fields.
class Client {
 public:
  // The settings object is only used to build the connection; Connect is then started with the
  // recording callback already attached.
  explicit Client(const std::string& address) {
    Ref<N4Config> settings(NewConfig());
    settings->SetString("n4sdk", "servers", address.c_str());
    connection_ = Ref<N4Connection>(NewConnection(settings.get()));
    connection_->AttachCallback(&callback);
    connection_->Connect(0);
  }
  ~Client() {
    // The connection is dropped before waiting on the callback, so the callback member is not
    // destroyed while the connection may still hold it.
    connection_.reset();
    callback.waitReleased();
  }
  int send(int functionId) {
    Ref<N4Message> message(NewESBMessage(1));
    message->Prepare(0, functionId);
    return connection_->Send(message.get(), 0, 0x101);
  }
  N4Connection* connection() { return connection_.get(); }
  // The rows of the `index`-th message received.
  Ref<N4Unpacker> rows(size_t index) {
    Ref<N4Message> message(NewESBMessage(1));
    const std::string bytes = callback.received().at(index);
    if (message->SetBuffer(bytes.data(), static_cast<int>(bytes.size())) != 0) return Ref<N4Unpacker>();
    int length = 0;
    const void* body = message->GetItem(TAG_MESSAGE_BODY)->GetRawData(&length, 0);
    return Ref<N4Unpacker>(NewUnPacker(body, length));
  }
  RecordingCallback callback;

 private:
  Ref<N4Connection> connection_;
};

TEST(ServerScript, ServesTheScriptedListAndNotices) {
  testfiles::TempDir dir;
  testfiles::write_file(dir.file("script.ini"), kScript);
  ServerScript script;
  std::string error;
  ASSERT_TRUE(script.load(dir.file("script.ini"), &error)) << error;
  // A failed load reports the missing file's path in the error text.
  EXPECT_FALSE(script.load(dir.file("missing.ini"), &error));
  EXPECT_NE(error.find("missing.ini"), std::string::npos);

  TestPushServer server;
  script.applyTo(server);
  ASSERT_TRUE(server.start());
  Client client(server.address());
  ASSERT_TRUE(client.callback.waitReady());
  EXPECT_EQ(client.connection()->GetOnlineCount(), 4);
  // The load answer is held back: the list asked for after it comes first.
  ASSERT_EQ(client.send(TestPushServer::kLoadQuery), 0);
  ASSERT_EQ(client.send(51029), 0);
  ASSERT_TRUE(client.callback.waitReceived(1));
  // The server records the load query even though its answer is still held back.
  EXPECT_EQ(server.requests(TestPushServer::kLoadQuery).size(), 1u);
  ASSERT_EQ(client.send(65010), 0);
  ASSERT_TRUE(client.callback.waitReceived(3));  // its answer and the notice

  Ref<N4Unpacker> list = client.rows(0);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->GetRowCount(), 2);
  EXPECT_STREQ(list->GetFieldString("vc_soft_name"), "\xBD\xBB\xD2\xD7");
  EXPECT_DOUBLE_EQ(list->GetFieldDouble("l_soft_size"), 3670016.0);
  list->NextRow();
  EXPECT_STREQ(list->GetFieldString("vc_soft_id"), "1002");
  // A field that the second section lacks reads empty in that row.
  EXPECT_STREQ(list->GetFieldString("vc_soft_name"), "");  // not in this section
  EXPECT_STREQ(list->GetFieldString("vc_newpack_downpath"), "http://127.0.0.1/p");

  Ref<N4Unpacker> notice = client.rows(2);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->GetFieldInt("c_indextype"), 16);
  EXPECT_STREQ(notice->GetFieldString("vc_title"), "\xB9\xAB\xB8\xE6");
  // after_seconds is not sent as a field of the notice.
  EXPECT_STREQ(notice->GetFieldString("after_seconds"), "");
  EXPECT_EQ(client.callback.faults(), "");
}

TEST(ServerProgram, ListensLogsRequestsAndStopsOnSigterm) {
  testfiles::TempDir dir;
  testfiles::write_file(dir.file("script.ini"), kScript);
  const std::string log = dir.file("out.log");
  // The server's standard output is redirected into this file, which is read below to find the
  // address and the log lines.
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  const std::string script = dir.file("script.ini");
  const char* argv[] = {N4PUSH_SERVER_PATH, "--name", "s1", "--script", script.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, N4PUSH_SERVER_PATH, &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the descriptor is closed once the child holds its own.
  close(out);

  std::string address;
  const auto listening = [&] {
    std::string text = testfiles::read_file(log);
    size_t at = text.find("listening ");
    size_t end = text.find('\n', at);
    // The offset 10 is the length of "listening ", so address gets the rest of that line.
    if (at != std::string::npos && end != std::string::npos) address = text.substr(at + 10, end - at - 10);
    return !address.empty();
  };
  // The log is polled every 10 ms for up to 10 seconds, until the server prints its address.
  ASSERT_TRUE(testwait::PollUntil(listening, 10s, [] { std::this_thread::sleep_for(10ms); }));
  {
    Client client(address);
    ASSERT_TRUE(client.callback.waitReady());
    ASSERT_EQ(client.send(51029), 0);
    ASSERT_TRUE(client.callback.waitReceived(1));
    Ref<N4Unpacker> list = client.rows(0);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetRowCount(), 2);
  }
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // After SIGTERM the server must exit on its own with status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string text = testfiles::read_file(log);
  EXPECT_NE(text.find("[s1] link 1 greeted"), std::string::npos) << text;
  EXPECT_NE(text.find("[s1] link 1 request 51029"), std::string::npos) << text;
}

}  // namespace
