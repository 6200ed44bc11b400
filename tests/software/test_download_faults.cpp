// Downloads that meet the commonest faults, over the real grabkit: a pack server or
// a proxy where nothing listens, a proxy that refuses the login, a pack server that
// goes away in the middle and comes back. No download is left standing: it installs
// or is given up; and once the fault is gone the next download installs.
#include "InstallEndToEndFixture.h"
#include "LogCapture.h"
#include "Loopback.h"
#include "ProxyDaemon.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace {

const QString kRaceFailed = QStringLiteral("[软件下载]测速返回失败");
const QString kGivenUp = QStringLiteral("[软件下载]重试次数超过4次，不再重试");

class DownloadFaults : public InstallEndToEnd {
 protected:
  void SetUp() override {
    // Races without a winner end sooner than in 6 s, so that five of them, and the
    // give-up, come soon. Set before grabkit starts: it reads it on its own thread.
    qputenv("GRABKIT_RACE_TIMEOUT_MS", "1500");
    InstallEndToEnd::SetUp();
  }
  void TearDown() override {
    manager.reset();
    qunsetenv("GRABKIT_RACE_TIMEOUT_MS");
    InstallEndToEnd::TearDown();
  }

};

// Each fault fails every race: four restarts, then the download is given up, once,
// and nothing is installed. The next "下载" after the fault has gone installs.
TEST_F(DownloadFaults, NoRaceWonIsGivenUpAndTheNextDownloadInstalls) {
  proxytest::ProxyDaemon proxy(proxytest::ProxyDaemon::Kind::Microsocks, (dir.path() + QStringLiteral("/socks")).toStdString(),
                               "quil", "sealed-plain");
  ASSERT_TRUE(proxy.running()) << proxy.log();
  const httptest::RefusingPort nobody;
  const struct {
    const char* fault;
    DemoClient client;
    std::function<void(const DemoClient&)> make, mend;
  } cases[] = {
      {"a pack address where nothing listens", kFastTrading,
       [&](const DemoClient& c) {
         ChangeClient(c.id, [&](SoftwareInfo& r) { r.strNewPackDownPath = TestPacks::DownPath(nobody.port(), c.id, QStringLiteral("full")); });
       },
       [&](const DemoClient& c) {
         ChangeClient(c.id, [&](SoftwareInfo& r) { r.strNewPackDownPath = TestPacks::DownPath(site->webPort(), c.id, QStringLiteral("full")); });
       }},
      {"a proxy where nothing listens", DemoClient{QStringLiteral("1004"), QStringLiteral("qqjy"), QStringLiteral("3.1.0")},
       [&](const DemoClient&) { UseProxy(nobody.port(), "sealed"); },
       [&](const DemoClient&) { UseProxy(proxy.port(), "sealed"); }},
      {"a proxy that refuses the login", DemoClient{QStringLiteral("1005"), QStringLiteral("ggt"), QStringLiteral("1.2.4")},
       [&](const DemoClient&) { UseProxy(proxy.port(), "wrong"); },
       [&](const DemoClient&) { UseProxy(proxy.port(), "sealed"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const QString& id = c.client.id;
    AddListed(c.client);
    ASSERT_EQ(PolledState(id), SOFT_STATE_NOT_INSTALLED);
    c.make(c.client);
    counted.clear();
    emitted->Take();
    QStringList lines;
    {
      LogCapture log;
      ASSERT_TRUE(StartUntilGivenUp(id, &lines, kInstallWaitMs))
          << lines.join(QLatin1Char('\n')).toStdString() << '\n' << log.Lines().join(QLatin1Char('\n')).toStdString();
      EXPECT_EQ(log.Count(kRaceFailed), 5) << log.Lines().join(QLatin1Char('\n')).toStdString();
      EXPECT_EQ(log.Count(kGivenUp), 1);
    }
    EXPECT_EQ(lines.count(QStringLiteral("GrabkitProcess(%1,1)").arg(id)), 4);
    EXPECT_EQ(lines.count(QStringLiteral("RetryProcess(%1)").arg(id)), 1);
    EXPECT_EQ(lines.count(QStringLiteral("start_file_download_process(%1,1)").arg(id)), 0) << "no race was won";
    EXPECT_EQ(manager->GetRetryCount(), 0);
    EXPECT_TRUE(counted.isEmpty());
    EXPECT_EQ(PolledState(id), SOFT_STATE_NOT_INSTALLED);

    c.mend(c.client);
    ASSERT_TRUE(DownloadUntilCurrent(id));
    EXPECT_EQ(counted, QStringList({id}));
    ExpectInstalled(c.client);
  }
}

// The pack server, paced, goes away while the files come down and is started again
// once the program has logged a race without a winner.
class DownloadOutage : public DownloadFaults {
 protected:
  void SetUp() override {
    qputenv("FILLER_BYTES", "3000000");  // three of grabkit's ranges that do not pack
    qputenv("PACK_RATE", "400k");        // some 8 s for them
    DownloadFaults::SetUp();
  }
  void TearDown() override {
    DownloadFaults::TearDown();
    qunsetenv("FILLER_BYTES");
    qunsetenv("PACK_RATE");
  }
};

TEST_F(DownloadOutage, AServerAwayForAWhileEndsTheDownloadOneWayOrTheOther) {
  const DemoClient& c = kFastTrading;
  AddListed(c);
  LogCapture log;
  manager->AddGrabkitProcess(c.id, PHASE_UPDATER);
  static const QRegularExpression midway(QStringLiteral("^UpdateProgress\\(1002,([1-9]|[1-9][0-9]),"));
  QStringList lines;
  const auto seen = [&](const QRegularExpression& re) {
    lines << emitted->Take();
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return re.match(line).hasMatch(); });
  };
  ASSERT_TRUE(WaitUntil([&] { return seen(midway); }, kInstallWaitMs)) << lines.join(QLatin1Char('\n')).toStdString();
  site->Stop();
  ASSERT_TRUE(WaitUntil([&] { return log.Count(kRaceFailed) > 0; }, kInstallWaitMs))
      << log.Lines().join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(site->StartAgain());

  const QString retry = QStringLiteral("RetryProcess(%1)").arg(c.id);
  const bool ended = WaitUntil([&] {
    lines << emitted->Take();
    const bool installed = !counted.isEmpty() && PolledState(c.id) == SOFT_STATE_LATEST;
    return (installed || lines.contains(retry)) && !manager->HasProcess(c.id);
  }, kInstallWaitMs);
  ASSERT_TRUE(ended) << lines.join(QLatin1Char('\n')).toStdString() << '\n' << log.Lines().join(QLatin1Char('\n')).toStdString();
  EXPECT_GE(log.Count(QStringLiteral("[软件下载]CGrabkitMgr::download_process_error 下载出错")), 1)
      << "the download under way failed";
  if (!counted.isEmpty()) {
    ExpectInstalled(c);
    EXPECT_FALSE(lines.contains(retry));
  } else {
    EXPECT_EQ(lines.count(retry), 1);
  }
}

}  // namespace
