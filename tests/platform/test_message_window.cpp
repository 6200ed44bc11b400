/*
 * Tests the CopyData frame and the local-socket link between MessageWindow and MessageWindowLink.
 * A frame is the tag "QCD1", then dwData and cbData as little-endian 32-bit values, then cbData
 * bytes. A window listens on folder/title. A link on another thread finds it there and blocks
 * until the window answers, so those links run through runBesideEventLoop while this thread's
 * event loop serves the window. A link on the window's own thread reaches it without any socket.
 */
#include "platform/CopyData.h"
#include "platform/MessageWindow.h"
#include "platform/MessageWindowLink.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "WaitUntil.h"

#include <atomic>
#include <functional>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "PollUntil.h"

namespace {

using quillon::CopyData;
using quillon::FrameStatus;
using quillon::MessageWindow;
using quillon::MessageWindowLink;

constexpr int kWaitMs = 30000;
const QString kTitle = QStringLiteral("ZarvaneQuillon");

// Builds the 12-byte frame header; for example header(0, 5) is "QCD1" 00 00 00 00 05 00 00 00.
QByteArray header(quint32 dwData, quint32 cbData) {
  QByteArray out("QCD1");
  for (quint32 v : {dwData, cbData}) {
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  return out;
}

// fromText keeps the terminating zero, so "exit" counts 5 bytes. text() stops at the first zero or
// at the end of data.
TEST(CopyDataFrame, TextMessagesCountTheirZero) {
  EXPECT_EQ(CopyData::fromText("bingtotop").data, QByteArray("bingtotop\0", 10));
  EXPECT_EQ(CopyData::fromText("exit").data.size(), 5);
  EXPECT_EQ(encodeCopyDataFrame(CopyData::fromText("exit")), header(0, 5) + QByteArray("exit\0", 5));

  CopyData message;
  message.data = QByteArray("ab\0cd", 5);
  EXPECT_EQ(message.text(), "ab");
  message.data = "abc";  // no zero: never past cbData
  EXPECT_EQ(message.text(), "abc");
}

// Incomplete means a prefix of some valid frame. Invalid means a wrong tag, a length above
// kMaxCopyDataBytes (caught from the header alone) or bytes beyond cbData.
TEST(CopyDataFrame, Decoding) {
  const QByteArray exitFrame = encodeCopyDataFrame(CopyData::fromText("exit"));
  const struct {
    const char* name;
    QByteArray bytes;
    FrameStatus status;
  } cases[] = {
      {"whole frame", exitFrame, FrameStatus::Complete},
      {"empty message", header(7, 0), FrameStatus::Complete},
      {"at the cap", header(0, quillon::kMaxCopyDataBytes) + QByteArray(quillon::kMaxCopyDataBytes, 'a'),
       FrameStatus::Complete},
      {"nothing yet", QByteArray(), FrameStatus::Incomplete},
      {"part of the tag", "QC", FrameStatus::Incomplete},
      {"header only", header(0, 5), FrameStatus::Incomplete},
      {"one byte short", exitFrame.left(exitFrame.size() - 1), FrameStatus::Incomplete},
      {"wrong tag", "QCD2" + exitFrame.mid(4), FrameStatus::Invalid},
      {"wrong first byte", "X", FrameStatus::Invalid},
      {"above the cap, seen from the header", header(0, quillon::kMaxCopyDataBytes + 1), FrameStatus::Invalid},
      {"huge length", header(0, 0xffffffffu), FrameStatus::Invalid},
      {"bytes beyond the frame", exitFrame + "x", FrameStatus::Invalid},
  };
  for (const auto& c : cases) {
    CopyData message;
    EXPECT_EQ(decodeCopyDataFrame(c.bytes, &message), c.status) << c.name;
  }
  CopyData message;
  // 0x01020304 written and read back shows that dwData keeps its byte order.
  ASSERT_EQ(decodeCopyDataFrame(header(0x01020304, 2) + "hi", &message), FrameStatus::Complete);
  EXPECT_EQ(message.dwData, 0x01020304u);
  EXPECT_EQ(message.data, "hi");
}

// Runs `work` on a thread of its own while this thread's event loop serves the
// windows; true when it finished in time.
bool runBesideEventLoop(const std::function<void()>& work) {
  // Atomic because the worker writes it while this thread reads it between event-loop turns.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  const bool finished = WaitUntil([&] { return done.load(); }, kWaitMs);
  worker.join();
  return finished;
}

class MessageWindowTest : public ::testing::Test {
 protected:
  // The window names its socket after its title inside the folder it listens in.
  QString socketPath() const { return folder.path() + QLatin1Char('/') + kTitle; }
  QTemporaryDir folder;
};

// seenWhenSent shows that send returns only after the window's handler has run, not just once the
// bytes are written.
TEST_F(MessageWindowTest, AnotherThreadSendsThroughTheSocketAndWaitsForTheWindow) {
  MessageWindow window(kTitle);
  ASSERT_TRUE(window.listen(folder.path())) << window.errorString().toStdString();
  QByteArray handled;
  QObject::connect(&window, &MessageWindow::copyDataReceived, [&](const CopyData& m) { handled = m.text(); });

  bool found = false;
  bool sent = false;
  QByteArray seenWhenSent;
  ASSERT_TRUE(runBesideEventLoop([&] {
    MessageWindowLink link(kWaitMs, folder.path());
    found = link.find(kTitle);
    sent = link.send(CopyData::fromText("bingtotop"));
    seenWhenSent = handled;  // written by the window's thread before it answered
  }));
  EXPECT_TRUE(found);
  EXPECT_TRUE(sent);
  EXPECT_EQ(seenWhenSent, "bingtotop");
}

// A window on the same thread is found without listening, and copyDataReceived fires inside send
// itself.
TEST_F(MessageWindowTest, AWindowOnTheSendersThreadIsHandledDirectly) {
  MessageWindow window(kTitle);  // not even listening
  QSignalSpy received(&window, &MessageWindow::copyDataReceived);
  MessageWindowLink link(kWaitMs, folder.path());
  ASSERT_TRUE(link.find(kTitle));
  ASSERT_TRUE(link.send(CopyData::fromText("exit")));
  ASSERT_EQ(received.count(), 1);
  EXPECT_EQ(received.at(0).at(0).value<CopyData>().data, QByteArray("exit\0", 5));

  // From another thread the window is only reachable through a socket.
  bool found = true;
  ASSERT_TRUE(runBesideEventLoop([&] { found = MessageWindowLink(kWaitMs, folder.path()).find(kTitle); }));
  EXPECT_FALSE(found);
}

// The socket may not be read or written by group or others. It is removed once the window is
// destroyed.
TEST_F(MessageWindowTest, TheSocketIsForThisUserAndGoesWithTheWindow) {
  {
    MessageWindow window(kTitle);
    ASSERT_TRUE(window.listen(folder.path()));
    const QFileInfo socket(socketPath());
    ASSERT_TRUE(socket.exists());
    EXPECT_EQ(socket.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                      QFileDevice::WriteOther),
              0);
  }
  EXPECT_FALSE(QFileInfo::exists(socketPath()));
}

// Calling close on a window that is not listening does nothing. After a real close, the link finds
// nothing, and listen succeeds again on the same path.
TEST_F(MessageWindowTest, CloseRemovesTheSocketAndTheWindowMayListenAgain) {
  MessageWindow window(kTitle);
  window.close();  // not listening: nothing
  ASSERT_TRUE(window.listen(folder.path()));
  ASSERT_TRUE(QFileInfo::exists(socketPath()));
  window.close();
  EXPECT_FALSE(QFileInfo::exists(socketPath()));
  bool found = true;
  ASSERT_TRUE(runBesideEventLoop([&] { found = MessageWindowLink(kWaitMs, folder.path()).find(kTitle); }));
  EXPECT_FALSE(found);

  ASSERT_TRUE(window.listen(folder.path())) << window.errorString().toStdString();
  ASSERT_TRUE(runBesideEventLoop([&] { found = MessageWindowLink(kWaitMs, folder.path()).find(kTitle); }));
  EXPECT_TRUE(found);
}

// A socket file with no listener must make find and send fail quickly, well inside the 3000 ms
// plus slack. A new window then takes over that path, but a second window on the live path is
// refused with "already listens".
TEST_F(MessageWindowTest, ADeadSocketIsReplacedALiveOneIsNot) {
  // A socket file nobody listens on, as a killed process leaves it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  qstrncpy(address.sun_path, socketPath().toUtf8().constData(), sizeof address.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(QFileInfo::exists(socketPath()));

  QElapsedTimer elapsed;
  elapsed.start();
  MessageWindowLink deadLink(3000, folder.path());
  EXPECT_FALSE(deadLink.find(kTitle));
  EXPECT_FALSE(deadLink.send(CopyData::fromText("exit")));
  EXPECT_LT(elapsed.elapsed(), 3000 + 2000);

  MessageWindow window(kTitle);
  ASSERT_TRUE(window.listen(folder.path())) << window.errorString().toStdString();

  MessageWindow rival(kTitle);
  EXPECT_FALSE(rival.listen(folder.path()));
  EXPECT_TRUE(rival.errorString().contains(QStringLiteral("already listens")));
  bool sent = false;
  ASSERT_TRUE(runBesideEventLoop([&] {
    MessageWindowLink link(kWaitMs, folder.path());
    sent = link.find(kTitle) && link.send(CopyData::fromText("exit"));
  }));
  EXPECT_TRUE(sent);
}

// The server accepts connections but never answers, because this thread is blocked in send. The
// send must fail after about its 300 ms timeout (250 allows for timer slack), not hang.
TEST_F(MessageWindowTest, AWindowThatNeverAnswersFailsTheSendWithinTheTimeOut) {
  QLocalServer hung;  // accepts, never reads: this thread does not serve it while it waits
  ASSERT_TRUE(hung.listen(socketPath()));
  MessageWindowLink link(300, folder.path());
  ASSERT_TRUE(link.find(kTitle));
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_FALSE(link.send(CopyData::fromText("bingtotop")));
  EXPECT_GE(elapsed.elapsed(), 250);
  EXPECT_LT(elapsed.elapsed(), 300 + 5000);
}

// A title with "../" is not found. A message one byte over kMaxCopyDataBytes is refused before the
// window sees anything.
TEST_F(MessageWindowTest, NoWindowAndOversizedMessagesAreRefused) {
  MessageWindowLink link(kWaitMs, folder.path());
  EXPECT_FALSE(link.find(kTitle));
  EXPECT_FALSE(link.send(CopyData::fromText("exit")));
  EXPECT_FALSE(link.find(QStringLiteral("../elsewhere")));

  MessageWindow window(kTitle);
  QSignalSpy received(&window, &MessageWindow::copyDataReceived);
  CopyData big;
  big.data = QByteArray(quillon::kMaxCopyDataBytes + 1, 'a');
  ASSERT_TRUE(link.find(kTitle));
  EXPECT_FALSE(link.send(big));
  EXPECT_EQ(received.count(), 0);
}

// A raw sender, to feed the window bytes no link would send.
QByteArray exchange(const QString& path, const QByteArray& bytes, bool* closedByWindow) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(testwait::ScaledMs(kWaitMs))) return "<no connection>";
  socket.write(bytes);
  socket.waitForBytesWritten(testwait::ScaledMs(kWaitMs));
  QByteArray answer;
  while (socket.waitForReadyRead(testwait::ScaledMs(kWaitMs))) answer += socket.readAll();
  answer += socket.readAll();
  *closedByWindow = socket.state() == QLocalSocket::UnconnectedState;
  return answer;
}

// A 300 ms receive timeout lets the half-sent frame be dropped quickly. Each bad sender must be
// closed with no answer, while a valid frame afterwards still gets copyDataAnswer and exactly one
// signal.
TEST_F(MessageWindowTest, BadOrStalledSendersAreDroppedUnhandled) {
  MessageWindow window(kTitle);
  window.setReceiveTimeout(300);
  ASSERT_TRUE(window.listen(folder.path()));
  QSignalSpy received(&window, &MessageWindow::copyDataReceived);

  const QByteArray exitFrame = encodeCopyDataFrame(CopyData::fromText("exit"));
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"wrong tag", "GET / HTTP/1.0\r\n\r\n"},
      {"above the cap", header(0, quillon::kMaxCopyDataBytes + 1) + QByteArray(1000, 'a')},
      {"stalls half way", exitFrame.left(7)},
  };
  for (const auto& c : cases) {
    bool closed = false;
    QByteArray answer;
    ASSERT_TRUE(runBesideEventLoop([&] { answer = exchange(socketPath(), c.bytes, &closed); })) << c.name;
    EXPECT_TRUE(answer.isEmpty()) << c.name;
    EXPECT_TRUE(closed) << c.name;
  }
  EXPECT_EQ(received.count(), 0);

  bool closed = false;
  QByteArray answer;
  ASSERT_TRUE(runBesideEventLoop([&] { answer = exchange(socketPath(), exitFrame, &closed); }));
  EXPECT_EQ(answer, quillon::copyDataAnswer());
  EXPECT_EQ(received.count(), 1);
}

}  // namespace
