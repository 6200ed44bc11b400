/*
 * Tests CNamedPipe, a message pipe that a server reaches through Create and Read and a client
 * through Connect and Write, both by name, over sockets in a per-user folder. The CNamedPipeTest
 * fixture points XDG_RUNTIME_DIR at a fresh temporary directory for each test, so each socket
 * lands in Folder() and can be listed. The Reader helper keeps a server reading on a thread of its
 * own and stores whole messages under a lock, so a test can write and then wait for a count.
 * Clients run on the test thread, on threads or in ChildProcess children. The checks cover message
 * boundaries, the kInstances limit, reconnection, stale sockets and how names are mapped.
 */
#include "sysprim/CNamedPipe.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TempFiles.h"
#include "TestWait.h"

using ORVIK2::CNamedPipe;
using sysprim_test::ChildProcess;
using sysprim_test::ElapsedMs;
using sysprim_test::ScaledMs;
using testfiles::TempDir;
using sysprim_test::UniqueName;
using sysprim_test::WaitUntil;

namespace {

// Upper bound, in ms, for waits that should end much sooner; reaching it fails the test.
constexpr unsigned kLongMs = 20000;

// Serves a pipe on a thread of its own and keeps what arrives.
class Reader {
 public:
  // The thread is started in the initializer list, so it may run before the constructor body; it
  // touches only members declared above m_thread.
  Reader(CNamedPipe& server, unsigned bufferSize)
      : m_buffer(bufferSize), m_thread([this, &server] {
          while (!m_stop) {
            unsigned length = 0;
            // The 20 ms time-out lets the loop see m_stop soon after it is set; a false answer
            // only means no message arrived, so the loop reads again.
            if (!server.Read(m_buffer.data(), static_cast<unsigned>(m_buffer.size()), length, 20)) continue;
            std::lock_guard<std::mutex> hold(m_lock);
            // Copies exactly length bytes, so embedded zero bytes are kept.
            m_messages.emplace_back(m_buffer.data(), length);
          }
        }) {}
  ~Reader() {
    // Setting the flag and then joining waits out the Read in progress, which returns after at
    // most its 20 ms time-out.
    m_stop = true;
    m_thread.join();
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Returns a copy taken under the lock, so the caller can inspect it while the thread keeps
    // appending.
    return m_messages;
  }
  bool WaitForCount(size_t count) {
    // Polls Messages until at least count have arrived, for up to kLongMs.
    return WaitUntil([&] { return Messages().size() >= count; }, kLongMs);
  }

 private:
  std::vector<char> m_buffer;  // one buffer for every Read
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::vector<std::string> m_messages;
  // Declared last, so it is built only after the buffer, flag, lock and list it uses; declaring it
  // earlier would let the thread touch unbuilt members.
  std::thread m_thread;
};

bool Write(CNamedPipe& client, const std::string& message) {
  // Sends the message with its exact size, so embedded zeros and empty messages keep their length.
  return client.Write(message.data(), static_cast<unsigned>(message.size()));
}

// Every test process gets a runtime folder of its own. Clients wait the default
// 50 ms for a free instance: taking one needs nothing of the server.
class CNamedPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_runtime.path().empty());
    // The third argument, 1, overwrites any inherited value; removing SYSPRIM_PIPE_WAIT_MS makes
    // clients use the default wait.
    setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
    unsetenv("SYSPRIM_PIPE_WAIT_MS");
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("SYSPRIM_PIPE_WAIT_MS");
  }

  std::string Folder() const { return m_runtime.path() + "/sysprim"; }
  // Everything in the folder, or only its sockets.
  std::vector<std::string> Entries(bool socketsOnly = false) const {
    std::vector<std::string> names;
    if (DIR* folder = opendir(Folder().c_str())) {
      while (dirent* entry = readdir(folder)) {
        struct stat status;
        // Skips dot entries and any entry lstat cannot read; lstat judges a link itself, not what
        // it points to.
        if (entry->d_name[0] == '.' || lstat((Folder() + "/" + entry->d_name).c_str(), &status) != 0) continue;
        if (!socketsOnly || S_ISSOCK(status.st_mode)) names.push_back(entry->d_name);
      }
      closedir(folder);
    }
    // Sorted so comparisons do not depend on readdir order.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Sockets() const { return Entries(true); }

  TempDir m_runtime;
};

// Read waits out its time-out, also while it takes in a client that says nothing.
TEST_F(CNamedPipeTest, ReadTimesOutWithoutAMessage) {
  CNamedPipe server(UniqueName("quiet").c_str());
  ASSERT_TRUE(server.Create());
  char buffer[64];
  // Sentinel value: a Read that fails must leave length unchanged.
  unsigned length = 12345;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(server.Read(buffer, sizeof buffer, length, 100));
  EXPECT_GE(ElapsedMs(start), 99.0);
  EXPECT_EQ(length, 12345u);

  CNamedPipe client(UniqueName("quiet").c_str());
  std::atomic<int> connected{-1};
  std::thread connecting([&] { connected = client.Connect() ? 1 : 0; });
  // Reads in 50 ms slices until Connect has answered; every Read must still fail, because taking
  // in a client that sends nothing yields no message.
  ASSERT_TRUE(WaitUntil([&] { return !server.Read(buffer, sizeof buffer, length, 50) && connected != -1; }, kLongMs));
  connecting.join();
  EXPECT_EQ(connected, 1);
  EXPECT_FALSE(server.Read(buffer, sizeof buffer, length, 100));
}

// A client in another process writes and leaves: its messages arrive whole, in
// order, with their lengths; then its instance is free for the next client.
TEST_F(CNamedPipeTest, MessagesArriveInOrderWithTheirLengths) {
  const std::string name = UniqueName("order");
  // One byte, a short word, 10240 bytes and 100 zero bytes followed by "end", so both size and
  // embedded zeros are checked at the boundaries.
  const std::vector<std::string> messages = {"a", "second", std::string(10240, 'x'), std::string(100, '\0') + "end"};
  CNamedPipe server(name.c_str());
  ASSERT_TRUE(server.Create());
  std::vector<char> buffer(20000);
  // The second client can only get in if the instance of the first was freed when the first left.
  for (int client = 0; client < 2; ++client) {
    SCOPED_TRACE(client);
    ChildProcess writer([&](ChildProcess::Link&) {
      CNamedPipe pipe(name.c_str());
      for (const std::string& message : messages) {
        if (!Write(pipe, message)) return 1;
      }
      return 0;
    });
    for (const std::string& message : messages) {
      unsigned length = 0;
      ASSERT_TRUE(server.Read(buffer.data(), static_cast<unsigned>(buffer.size()), length, ScaledMs(kLongMs)));
      EXPECT_EQ(std::string(buffer.data(), length), message);
    }
    EXPECT_EQ(writer.Wait(), 0);
    unsigned length = 0;
    EXPECT_FALSE(server.Read(buffer.data(), static_cast<unsigned>(buffer.size()), length, 100)) << "the client left";
  }
}

// A message longer than the server's buffer ends only its sender's connection;
// the sender's next Write connects again.
TEST_F(CNamedPipeTest, OversizeMessageDropsOnlyThatClient) {
  const std::string name = UniqueName("oversize");
  CNamedPipe server(name.c_str());
  ASSERT_TRUE(server.Create());
  // A 64-byte buffer, so a message of 64 bytes fits and one of 65 does not.
  Reader reader(server, 64);
  CNamedPipe first(name.c_str());
  CNamedPipe second(name.c_str());
  // The first client connects first, so it is served first when both have one.
  ASSERT_TRUE(Write(first, "a1"));
  ASSERT_TRUE(reader.WaitForCount(1));
  ASSERT_TRUE(Write(second, "b1"));
  ASSERT_TRUE(reader.WaitForCount(2));
  ASSERT_TRUE(Write(first, std::string(64, 'x')));
  ASSERT_TRUE(Write(first, std::string(65, 'y'))) << "sent; the server drops it";
  ASSERT_TRUE(Write(second, "b2"));
  ASSERT_TRUE(reader.WaitForCount(4)) << "the first client is dropped by now: it is served first";
  EXPECT_TRUE(Write(first, "a2"));
  ASSERT_TRUE(reader.WaitForCount(5));
  // The 65-byte message is missing, and "a2" arrives over the first client's new connection.
  EXPECT_EQ(reader.Messages(), (std::vector<std::string>{"a1", "b1", std::string(64, 'x'), "b2", "a2"}));
}

TEST_F(CNamedPipeTest, SixtyFourClientsAndTheSixtyFifthRefusedAtOnce) {
  const std::string name = UniqueName("crowd");
  CNamedPipe server(name.c_str());
  ASSERT_TRUE(server.Create());
  Reader reader(server, 64);
  std::vector<std::unique_ptr<CNamedPipe>> clients;
  // All kInstances clients must connect while the Reader thread serves them.
  for (unsigned i = 0; i < CNamedPipe::kInstances; ++i) {
    clients.push_back(std::make_unique<CNamedPipe>(name.c_str()));
    ASSERT_TRUE(clients.back()->Connect()) << i;
  }
  CNamedPipe late(name.c_str());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(late.Connect());
  EXPECT_FALSE(Write(late, "late"));
  // Half of the scaled long wait separates a prompt refusal from a client left waiting for a free
  // instance.
  EXPECT_LT(ElapsedMs(start), ScaledMs(kLongMs) / 2.0) << "refused, not left waiting";

  std::set<std::string> sent;
  for (unsigned i = 0; i < clients.size(); ++i) {
    sent.insert(std::to_string(i));
    ASSERT_TRUE(Write(*clients[i], std::to_string(i)));
  }
  ASSERT_TRUE(reader.WaitForCount(clients.size()));
  const std::vector<std::string> got = reader.Messages();
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), sent);

  // Destroying the last client frees its instance; Connect is retried, because the instance
  // becomes free only once the server has noticed the client left.
  clients.pop_back();
  EXPECT_TRUE(WaitUntil([&] { return late.Connect(); }, kLongMs)) << "a free instance after one client left";
  EXPECT_TRUE(Write(late, "late"));
  // 63 clients remain after pop_back, and 63 + 2 = 65: the 64 earlier messages plus "late".
  EXPECT_TRUE(reader.WaitForCount(clients.size() + 2));
}

TEST_F(CNamedPipeTest, WriteReconnectsToARestartedServer) {
  const std::string name = UniqueName("restart");
  CNamedPipe client(name.c_str());
  // Each pass builds a new server, so the second Write of the same client object must reconnect
  // after the first server was destroyed.
  for (const char* message : {"before", "after"}) {
    SCOPED_TRACE(message);
    CNamedPipe server(name.c_str());
    ASSERT_TRUE(server.Create());
    Reader reader(server, 64);
    EXPECT_TRUE(Write(client, message));
    ASSERT_TRUE(reader.WaitForCount(1));
    EXPECT_EQ(reader.Messages().front(), message);
  }
  EXPECT_FALSE(Write(client, "nobody")) << "no server now";
  EXPECT_FALSE(client.Connect());
}

// A second live server of the name fails; a socket left by a server that died is
// replaced; a server that goes away removes its socket.
TEST_F(CNamedPipeTest, CreateReplacesOnlyADeadServersSocket) {
  const std::string name = UniqueName("servers");
  // The first server lives in a child, so Kill can leave its socket behind without any cleanup
  // running.
  ChildProcess first([&](ChildProcess::Link& link) {
    CNamedPipe server(name.c_str());
    link.Tell(server.Create() ? 'y' : 'n');
    pause();
    return 0;
  });
  ASSERT_EQ(first.Hear(), 'y');
  ASSERT_EQ(Sockets().size(), 1u);
  {
    CNamedPipe second(name.c_str());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(second.Create());
    // Create reports its failure on stdout with the errno, here EADDRINUSE, because the first
    // server is still live.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CreateNamedPipe failed with " + std::to_string(EADDRINUSE) + ".\n");
    first.Kill();
    ASSERT_EQ(Sockets().size(), 1u) << "left behind by the killed server";
    // Now that nothing listens on the old socket, Create replaces it.
    ASSERT_TRUE(second.Create());
    Reader reader(second, 64);
    CNamedPipe client(name.c_str());
    EXPECT_TRUE(Write(client, "to the new server"));
    EXPECT_TRUE(reader.WaitForCount(1));
  }
  EXPECT_TRUE(Entries().empty()) << "the socket and its instances file are gone";
}

// Names never lead out of the folder; names too long for a socket path are
// hashed; names are cut to 246 characters.
TEST_F(CNamedPipeTest, NamesStayInsideTheFolder) {
  const std::string stem = UniqueName("");
  // A slash, a parent-folder segment, a leading "../", an encoded slash and a name too long for a
  // socket path; each must still give a working pipe inside the folder.
  const std::vector<std::string> names = {stem + "a/b", stem + "../up", "../" + stem, stem + "%2F",
                                          stem + std::string(240, 'n')};
  std::vector<std::unique_ptr<CNamedPipe>> servers;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    servers.push_back(std::make_unique<CNamedPipe>(name.c_str()));
    ASSERT_TRUE(servers.back()->Create());
    CNamedPipe client(name.c_str());
    std::thread writing([&] { EXPECT_TRUE(Write(client, name)); });
    std::vector<char> buffer(1000);
    unsigned length = 0;
    EXPECT_TRUE(servers.back()->Read(buffer.data(), static_cast<unsigned>(buffer.size()), length, ScaledMs(kLongMs)));
    writing.join();
    EXPECT_EQ(std::string(buffer.data(), length), name);
  }
  EXPECT_EQ(Sockets().size(), names.size()) << "each a socket of its own, all in the folder";
  // Twice the count of names: one socket and one instances file per pipe.
  EXPECT_EQ(Entries().size(), 2 * names.size()) << "and an instances file of its own";
  struct stat status;
  ASSERT_EQ(lstat(Folder().c_str(), &status), 0);
  // Only the owner may enter the folder.
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  // Both names are 246 identical characters followed by a different digit, so they differ only
  // beyond the 246 that are kept.
  const std::string cut = stem + std::string(246, 'c');
  CNamedPipe longer((cut + "1").c_str());
  CNamedPipe other((cut + "2").c_str());
  ASSERT_TRUE(longer.Create());
  // Captured only to keep Create's failure message out of the test output.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(other.Create()) << "the same first 246 characters: the same pipe";
  testing::internal::GetCapturedStdout();
}

TEST_F(CNamedPipeTest, FolderOpenToOthersIsPassedOver) {
  // Mode 0755 opens the runtime folder to others; Create must then use /tmp/sysprim-<euid>
  // instead, as the lstat below checks.
  ASSERT_EQ(chmod(m_runtime.path().c_str(), 0755), 0);
  const std::string name = UniqueName("passed-over");
  CNamedPipe server(name.c_str());
  ASSERT_TRUE(server.Create());
  EXPECT_TRUE(Entries().empty());
  struct stat status;
  EXPECT_EQ(lstat(("/tmp/sysprim-" + std::to_string(geteuid()) + "/pipe." + name).c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
}

// The server's instances wait for clients while it does other things: a server
// that reads on one thread and sleeps between reads loses no message, also of
// clients that connect, write and leave while it sleeps.
TEST_F(CNamedPipeTest, ClientsWriteWhileTheServerSleeps) {
  const std::string name = UniqueName("sleeper");
  // 4 clients × 3 rounds = 12 messages, each tagged client/round so that a lost or repeated
  // message changes the set.
  constexpr int kClients = 4;
  constexpr int kRounds = 3;
  CNamedPipe server(name.c_str());
  ASSERT_TRUE(server.Create());
  std::vector<std::unique_ptr<ChildProcess>> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.push_back(std::make_unique<ChildProcess>([&name, client](ChildProcess::Link& link) {
      CNamedPipe pipe(name.c_str());
      for (int round = 0; round < kRounds; ++round) {
        // Each client writes only when told 'w', so every write of a round happens while the
        // server is not reading.
        if (link.Hear() != 'w') return 1;
        link.Tell(Write(pipe, std::to_string(client) + "/" + std::to_string(round)) ? 'y' : 'n');
      }
      return 0;  // leaves before the server has read its last message
    }));
  }
  std::vector<char> buffer(64);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::set<std::string> sent;
    for (int client = 0; client < kClients; ++client) {
      clients[client]->Tell('w');
      EXPECT_EQ(clients[client]->Hear(), 'y') << "client " << client;  // the server is not reading
      sent.insert(std::to_string(client) + "/" + std::to_string(round));
    }
    std::set<std::string> got;
    for (int message = 0; message < kClients; ++message) {
      // Sleeping before each Read keeps the server idle between reads, as the test's premise
      // needs.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      unsigned length = 0;
      // Stops at the first time-out, so a lost message shows up as a set mismatch rather than as 4
      // full waits.
      if (!server.Read(buffer.data(), static_cast<unsigned>(buffer.size()), length, ScaledMs(kLongMs))) break;
      got.insert(std::string(buffer.data(), length));
    }
    EXPECT_EQ(got, sent);
  }
  for (auto& client : clients) EXPECT_EQ(client->Wait(), 0);
  unsigned length = 0;
  EXPECT_FALSE(server.Read(buffer.data(), static_cast<unsigned>(buffer.size()), length, 100)) << "all gone";
}

// 64 clients connect and write to a server that is not reading; the 65th is
// refused and nothing of it arrives. An instance whose client left is free once
// the server, reading, has let it go.
TEST_F(CNamedPipeTest, SixtyFourInstancesWaitWhileTheServerSleeps) {
  const std::string name = UniqueName("sleeping-crowd");
  CNamedPipe server(name.c_str());
  ASSERT_TRUE(server.Create());
  std::vector<std::unique_ptr<CNamedPipe>> clients;
  std::set<std::string> sent;
  for (unsigned i = 0; i < CNamedPipe::kInstances; ++i) {
    clients.push_back(std::make_unique<CNamedPipe>(name.c_str()));
    sent.insert(std::to_string(i));
    // Write connects each client itself; all 64 must succeed while nobody reads.
    ASSERT_TRUE(Write(*clients.back(), std::to_string(i))) << i;
  }
  CNamedPipe late(name.c_str());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Write(late, "late"));
  EXPECT_LT(ElapsedMs(start), ScaledMs(kLongMs) / 2.0) << "refused, not left waiting";

  std::vector<char> buffer(64);
  std::set<std::string> got;
  unsigned length = 0;
  // Reads until every sent message is in or a Read times out.
  while (got.size() < sent.size() &&
         server.Read(buffer.data(), static_cast<unsigned>(buffer.size()), length, ScaledMs(kLongMs))) {
    got.insert(std::string(buffer.data(), length));
  }
  EXPECT_EQ(got, sent) << "not one message of the refused client";

  // Destroys the client that wrote "0", whose message has already been read.
  clients.erase(clients.begin());
  EXPECT_FALSE(late.Connect()) << "the instance is the server's until it reads";
  // This Read brings no message, but it is the server's turn to release the instance the departed
  // client left.
  EXPECT_FALSE(server.Read(buffer.data(), static_cast<unsigned>(buffer.size()), length, 100));
  EXPECT_TRUE(Write(late, "late"));
  ASSERT_TRUE(server.Read(buffer.data(), static_cast<unsigned>(buffer.size()), length, ScaledMs(kLongMs)));
  EXPECT_EQ(std::string(buffer.data(), length), "late");
}

}  // namespace
