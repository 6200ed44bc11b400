// The end of grabkit at the program's end, over the real library: once it is
// stopped, a web-site race or a download's race still waiting reports nothing,
// however late its time-out falls (the program's objects and its log may be gone by
// then), and the manager is destroyed without touching the races the library freed.
// In a program of its own: the library does not start again in the same process.
#include "GrabkitMgrFixture.h"

#include "LogCapture.h"
#include "Loopback.h"

#include <QTest>

#include <cstdlib>

namespace {

constexpr int kRaceMs = 1000;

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
  // A download's race waits too, on a pack server that refuses.
  AddClient(QStringLiteral("1001"), SOFT_STATE_NOT_INSTALLED);
  ChangeClient(QStringLiteral("1001"), [](SoftwareInfo& record) {
    record.strNewPackDownPath = QStringLiteral("http://127.0.0.1:%1/packs/1001/full/").arg(httptest::free_loopback_port());
  });
  manager->AddGrabkitProcess(QStringLiteral("1001"), 1);
  ASSERT_TRUE(manager->HasProcess(QStringLiteral("1001")));
  manager->StopLibrary();
  QTest::qWait(testwait::Scaled(std::chrono::milliseconds(3 * kRaceMs)).count());
  EXPECT_EQ(log.Count(failed), 1) << "a report after the end";
  // The stopped manager goes as any other, leaving the races the library freed alone.
  manager.reset();
}

}  // namespace
