/*
 * Checks that LXApplication::LoadStyleSheet picks the application style sheet by the major version
 * that SetWindowsVersionQuery reports, from test resource sheets, and sets none when the resource
 * is gone. TearDown clears the sheet, re-registers the resource and resets the query, so cases do
 * not leak into one another.
 */
#include "app/CommonWindow.h"
#include "app/LXApplication.h"

#include <QApplication>

#include <gtest/gtest.h>

// The resource macros declare their functions where they are used: outside any namespace.
static void addTestSheets() { Q_INIT_RESOURCE(test_style_sheet); }
static void removeTestSheets() { Q_CLEANUP_RESOURCE(test_style_sheet); }

namespace {

class StyleSheet : public ::testing::Test {
 protected:
  void TearDown() override {
    qApp->setStyleSheet(QString());
    addTestSheets();
    SetWindowsVersionQuery(nullptr);
  }
};

TEST_F(StyleSheet, TheSystemVersionChoosesTheSheet) {
  // Majors 6 and 5 each give a different sheet, so the result shows which one the version chose.
  const struct {
    int major;
    const char* sheet;
  } cases[] = {{6, "QWidget { color: #123456; }\n"}, {5, "QWidget { color: #654321; }\n"}};
  for (const auto& c : cases) {
    SetWindowsVersionQuery([&c](int* major, int* minor) {
      *major = c.major;
      *minor = 1;
      return true;
    });
    LXApplication::LoadStyleSheet();
    EXPECT_EQ(qApp->styleSheet(), QString::fromLatin1(c.sheet)) << "Windows " << c.major << ".1";
  }
}

TEST_F(StyleSheet, AMissingSheetLeavesNoneSilently) {
  removeTestSheets();
  LXApplication::LoadStyleSheet();
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

}  // namespace
