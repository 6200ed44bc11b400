// The worker with the waits it has in the program: the first notice comes no sooner
// than 6 s + 4 s after the manager starts. (Every other test shortens them.)
#include "NoticeTesting.h"
#include "WaitUntil.h"
#include "net/notices/PushmsgMgr.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

TEST(PushmsgWorkerWaits, TheFirstNoticeComesAfterTenSeconds) {
  QElapsedTimer clock;
  clock.start();
  CPushmsgMgr* manager = CPushmsgMgr::GetInstance();
  manager->AddPushmsg(MakeNotice(NOTICE_TYPE_NEEDSETUP, QStringLiteral("12"), QStringLiteral("快速交易")));
  ASSERT_TRUE(WaitUntil([] { return !VisibleNotices().empty(); }, 60000));
  EXPECT_GE(clock.elapsed(), 10000);
  VisibleNotices()[0]->closeWindow();
}

}  // namespace
