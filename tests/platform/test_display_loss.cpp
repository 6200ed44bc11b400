// The clean end when the X server goes, in a probe program of the test's own on a
// private X server: the server going ends it with status 0 after its last words; a
// connection the program broke itself, with the server still there, ends it with
// status 1 after its last words; an exit() of another cause keeps its status and has
// no last words.
#include "SandboxProcess.h"
#include "XvfbDisplay.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString kTitle = QStringLiteral("DisplayLossProbe");

class DisplayLoss : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(display.ready()); }

  // Starts the probe with `arguments`; true once its window is on screen.
  bool StartProbe(const QStringList& arguments) {
    probe.setProcessEnvironment(display.programEnvironment(QProcessEnvironment::systemEnvironment()));
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.setReadChannel(QProcess::StandardOutput);
    probe.start(QStringLiteral(DISPLAY_LOSS_PROBE), arguments);
    return probe.waitForStarted(testwait::ScaledMs(XvfbDisplay::kWaitMs));
  }

  // The probe's exit status, -1 when it crashed or hung (it is killed then).
  int Finish() { return sandboxprocess::FinishWithin(probe, XvfbDisplay::kWaitMs); }

  // Once the probe's loop runs, with its end watched: the window may be on screen
  // well before that on a loaded machine.
  bool InTheLoop() {
    return testwait::PollUntil([&] { output += probe.readAllStandardOutput(); return output.startsWith(kInTheLoop); },
                               std::chrono::milliseconds(XvfbDisplay::kWaitMs), [&] { probe.waitForReadyRead(50); });
  }
  QByteArray Output() { return output += probe.readAllStandardOutput(); }

  static constexpr const char* kInTheLoop = "in the loop\n";
  XvfbDisplay display;
  QProcess probe;
  QByteArray output;
};

TEST_F(DisplayLoss, TheXServerGoingEndsWithStatus0AfterTheLastWords) {
  ASSERT_TRUE(StartProbe({}));
  ASSERT_TRUE(display.waitForViewable(kTitle, true));
  ASSERT_TRUE(InTheLoop()) << Output().toStdString();
  display.stop();
  EXPECT_EQ(Finish(), 0) << probe.readAllStandardError().toStdString();
  EXPECT_EQ(Output(), QByteArray(kInTheLoop) + "last words: desktop gone, xcb error 1\n");
}

// XCB_CONN_ERROR (1): the socket read its end.
TEST_F(DisplayLoss, ItsOwnSocketShutDownEndsWithStatus1WhileTheServerStays) {
  ASSERT_TRUE(StartProbe({QStringLiteral("shutdown")}));
  EXPECT_EQ(Finish(), 1) << probe.readAllStandardError().toStdString();
  EXPECT_EQ(Output(), QByteArray(kInTheLoop) + "last words: connection broken, xcb error 1\n");
  EXPECT_TRUE(display.answers());
}

TEST_F(DisplayLoss, AnotherExitKeepsItsStatusAndHasNoLastWords) {
  ASSERT_TRUE(StartProbe({QStringLiteral("exit")}));
  EXPECT_EQ(Finish(), 3) << probe.readAllStandardError().toStdString();
  EXPECT_EQ(Output(), kInTheLoop);
  EXPECT_TRUE(display.running());
}

}  // namespace
