/*
 * Tests WindowsVersionCache against a fake version query whose answer and call count each test can
 * change between calls, plus the free IsVistaOrLater on the machine running the tests.
 */
#include "app/CommonWindow.h"
#include "app/WindowsVersionCache.h"

#include <gtest/gtest.h>

namespace {

struct FakeVersion {
  bool ok = true;
  int major = 6;
  int minor = 0;
  int queries = 0;
};

// The lambda holds fake by reference, so fake must outlive the returned cache, and later edits to
// fake reach every later query.
WindowsVersionCache cacheOver(FakeVersion& fake) {
  return WindowsVersionCache([&fake](int* major, int* minor) {
    ++fake.queries;
    if (!fake.ok) return false;
    *major = fake.major;
    *minor = fake.minor;
    return true;
  });
}

TEST(WindowsVersionCache, SixOrLaterIsVista) {
  const struct {
    int major;
    int minor;
    bool vista;
  } cases[] = {{5, 1, false}, {5, 2, false}, {6, 0, true}, {6, 1, true}, {6, 3, true}, {10, 0, true}, {0, 0, false},
               {-2, 0, true}};  // compared as unsigned
  for (const auto& c : cases) {
    FakeVersion fake{true, c.major, c.minor};
    EXPECT_EQ(cacheOver(fake).IsVistaOrLater(), c.vista) << c.major << "." << c.minor;
  }
}

TEST(WindowsVersionCache, QueriesOnceAfterSuccess) {
  FakeVersion fake{true, 5, 1};
  WindowsVersionCache cache = cacheOver(fake);
  EXPECT_FALSE(cache.IsVistaOrLater());
  fake.major = 6;
  EXPECT_FALSE(cache.IsVistaOrLater());
  EXPECT_EQ(fake.queries, 1);
}

TEST(WindowsVersionCache, AFailedQueryAnswersTrueAndIsRetried) {
  FakeVersion fake{false, 5, 1};
  WindowsVersionCache cache = cacheOver(fake);
  EXPECT_TRUE(cache.IsVistaOrLater());
  EXPECT_TRUE(cache.IsVistaOrLater());
  // Each failed call queried again; after the first success the next call queries once more and
  // the one after reuses that answer, giving 3.
  EXPECT_EQ(fake.queries, 2);
  fake.ok = true;
  EXPECT_FALSE(cache.IsVistaOrLater());
  EXPECT_FALSE(cache.IsVistaOrLater());
  EXPECT_EQ(fake.queries, 3);
}

TEST(IsVistaOrLater, AnswersTrueOnThisSystem) { EXPECT_TRUE(IsVistaOrLater()); }

}  // namespace
