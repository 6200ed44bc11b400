#include "app/webtabs/PageCallScope.h"
#include "app/webtabs/TabPages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTabWidget>
#include <QWebFrame>
#include <QWebPage>

#include <gtest/gtest.h>

#include "QStringPrinter.h"

namespace {

void FlushDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class TabSet : public ::testing::Test {
 protected:
  // Opens `key` on an empty page, titled after it.
  TabPageItem* Open(const QString& key) { return pages.Open(key, QStringLiteral("about:blank"), key.toUpper()); }

  // The keys in tab order, each checked against the widget's tab at its position:
  // the same title, and the container of the page stored under that key.
  QStringList KeysInTabOrder() const {
    QStringList keys;
    for (int i = 0; i < widget.count(); ++i) {
      const QString key = pages.TabKeyAt(i);
      const TabPageItem* page = pages.Find(key);
      EXPECT_TRUE(page) << "tab " << i << " has no page";
      if (page) {
        EXPECT_EQ(widget.widget(i), page->container.data()) << "tab " << i;
      }
      EXPECT_EQ(widget.tabText(i), key.toUpper()) << "tab " << i;
      keys << key;
    }
    EXPECT_EQ(pages.TabKeyAt(widget.count()), QString());
    EXPECT_EQ(pages.Keys().size(), widget.count());
    return keys;
  }

  QTabWidget widget;
  TabPages pages{&widget};
};

TEST_F(TabSet, OpensEachKeyOnceAndSelectsIt) {
  EXPECT_TRUE(Open(QStringLiteral("b")));
  EXPECT_TRUE(Open(QStringLiteral("c")));
  EXPECT_TRUE(Open(QStringLiteral("a")));
  EXPECT_EQ(widget.currentIndex(), 2);
  EXPECT_EQ(pages.Open(QStringLiteral("c"), QStringLiteral("about:blank#other"), QStringLiteral("Other")), nullptr);
  EXPECT_EQ(widget.currentIndex(), 1);
  EXPECT_EQ(KeysInTabOrder(), QStringList({"b", "c", "a"}));  // the title stays the first one
  EXPECT_EQ(pages.Keys(), QStringList({"a", "b", "c"}));
  EXPECT_FALSE(pages.IsEmpty());
}

TEST_F(TabSet, ClosesTabKeyAndPageTogether) {
  for (const char* key : {"a", "b", "c", "d"}) Open(QString::fromLatin1(key));
  const QPointer<QWidget> closed = pages.Find(QStringLiteral("b"))->container;
  pages.Close(1);
  EXPECT_TRUE(closed.isNull());
  EXPECT_EQ(pages.Find(QStringLiteral("b")), nullptr);
  EXPECT_EQ(KeysInTabOrder(), QStringList({"a", "c", "d"}));
  for (int outside : {-1, 3, 100}) {
    pages.Close(outside);
    EXPECT_EQ(KeysInTabOrder(), QStringList({"a", "c", "d"})) << outside;
  }
  pages.Close(2);
  pages.Close(0);
  EXPECT_EQ(KeysInTabOrder(), QStringList({"c"}));
  pages.Close(0);
  EXPECT_TRUE(pages.IsEmpty());
  EXPECT_EQ(widget.count(), 0);
  EXPECT_TRUE(Open(QStringLiteral("b")));  // a closed key opens afresh
  EXPECT_EQ(KeysInTabOrder(), QStringList({"b"}));
}

// Page script may close its own page: the page's widgets go later, its tab at once.
TEST_F(TabSet, DuringAPageCallTabsGoAtOnceAndWidgetsLater) {
  for (const char* key : {"a", "b", "c"}) Open(QString::fromLatin1(key));
  const QPointer<QWidget> closed = pages.Find(QStringLiteral("b"))->container;
  QPointer<QWidget> cleared;
  {
    PageCallScope call;
    pages.Close(1);
    EXPECT_FALSE(closed.isNull());
    EXPECT_EQ(KeysInTabOrder(), QStringList({"a", "c"}));
    cleared = pages.Find(QStringLiteral("c"))->container;
    pages.Clear();
    EXPECT_FALSE(cleared.isNull());
    EXPECT_EQ(widget.count(), 0);
    EXPECT_TRUE(pages.IsEmpty());
    EXPECT_EQ(pages.TabKeyAt(0), QString());
  }
  FlushDeferredDeletes();
  EXPECT_TRUE(closed.isNull());
  EXPECT_TRUE(cleared.isNull());
}

TEST_F(TabSet, FindsThePageOfAMainFrame) {
  TabPageItem* a = Open(QStringLiteral("a"));
  TabPageItem* b = Open(QStringLiteral("b"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(pages.FindByMainFrame(b->view->page()->mainFrame()), b);
  EXPECT_EQ(pages.FindByMainFrame(a->view->page()->mainFrame()), a);
  QWebPage stranger;
  EXPECT_EQ(pages.FindByMainFrame(stranger.mainFrame()), nullptr);
  EXPECT_EQ(pages.FindByMainFrame(nullptr), nullptr);
}

TEST(TabSetLifetime, DeletingTheSetDeletesEveryPage) {
  QTabWidget widget;
  QPointer<QWidget> container;
  {
    TabPages pages(&widget);
    container = pages.Open(QStringLiteral("a"), QStringLiteral("about:blank"), QStringLiteral("A"))->container;
  }
  EXPECT_TRUE(container.isNull());
  EXPECT_EQ(widget.count(), 0);
}

}  // namespace
