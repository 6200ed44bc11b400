// The end of grabkit at the program's end, over the real library: once it is
// stopped, a web-site race still waiting reports nothing, however late its time-out
// falls (the program's objects and its log may be gone by then). In a program of its
// own: the library does not start again in the same process.
#include "GrabkitMgrFixture.h"

#include "LogCapture.h"
#include "Loopback.h"

#include <QTest>

#include <cstdlib>

namespace {

constexpr int kRaceMs = 300;

class LibraryEnd : public GrabkitMgrTest {
 protected:
  void SetUp() override {
    ::setenv("GRABKIT_RACE_TIMEOUT_MS", QByteArray::number(kRaceMs).constData(), 1);
    // A site that refuses: the race waits for its time-out.
    pageUrlInfo->SetString("sitepageinfo", "website_count", "1");
    pageUrlInfo->SetString("sitepageinfo", "website_1",
                           QStringLiteral("127.0.0.1:%1").arg(httptest::free_loopback_port()).toLatin1().constData());
  }
  void StartRace() {
    Start([](CGrabkitMgr::Environment& e) { e.grabkit = GrabkitEntries::Library(); });
    manager->StartWebsiteSpeedTest();
  }
};

TEST_F(LibraryEnd, NoRaceReportsOnceTheLibraryIsStopped) {
  const QString failed = QStringLiteral("[软件下载]测速返回失败");
  LogCapture log;
  // The library running: the time-out is reported.
  StartRace();
  ASSERT_TRUE(WaitUntil([&] { return log.Count(failed) == 1; }, 10 * kRaceMs)) << log.Lines().join('\n').toStdString();

  StartRace();
  manager->StopLibrary();
  // As in the program, a stopped manager stays: the library has freed its races.
  static CGrabkitMgr* const stopped = manager.release();
  (void)stopped;
  QTest::qWait(testwait::Scaled(std::chrono::milliseconds(3 * kRaceMs)).count());
  EXPECT_EQ(log.Count(failed), 1) << "a report after the end";
}

}  // namespace
