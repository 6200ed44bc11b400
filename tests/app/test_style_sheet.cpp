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
  }
};

TEST_F(StyleSheet, TheVistaSheetFromTheResourcesIsApplied) {
  LXApplication::LoadStyleSheet();
  EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QWidget { color: #123456; }\n"));
}

TEST_F(StyleSheet, AMissingSheetLeavesNoneSilently) {
  removeTestSheets();
  LXApplication::LoadStyleSheet();
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

}  // namespace
