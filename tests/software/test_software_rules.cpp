#include "software/CompareVersion.h"
#include "software/SoftwareInfo.h"
#include "software/UninstallString.h"

#include <gtest/gtest.h>

namespace {

TEST(CompareVersion, FollowsEveryRuleInOrder) {
  struct Case {
    const char* installed;
    const char* newest;
    int expected;
  } cases[] = {
      // An empty installed version always needs the update, even against itself.
      {"", "1.0", SOFT_STATE_NEED_UPDATE},
      {"", "", SOFT_STATE_NEED_UPDATE},
      // Equal texts are current whatever their shape.
      {"1.0", "1.0", SOFT_STATE_LATEST},
      {"3", "3", SOFT_STATE_LATEST},
      {"1.2.3.4.5", "1.2.3.4.5", SOFT_STATE_LATEST},
      {"abc", "abc", SOFT_STATE_LATEST},
      // Different dot counts need the update, also when the installed one looks newer.
      {"1.0", "1.0.0", SOFT_STATE_NEED_UPDATE},
      {"2.0.0", "1.0", SOFT_STATE_NEED_UPDATE},
      // One dot: single-precision decimals.
      {"1.9", "1.10", SOFT_STATE_LATEST},
      {"1.10", "1.9", SOFT_STATE_NEED_UPDATE},
      {"1.10", "1.1", SOFT_STATE_LATEST},
      {"1.5", "1.50", SOFT_STATE_LATEST},
      {"2.0", "1.99", SOFT_STATE_LATEST},
      {"1.00000001", "1.00000002", SOFT_STATE_LATEST},  // equal in single precision
      {"1.x", "0.5", SOFT_STATE_NEED_UPDATE},          // text that does not parse reads 0
      {"1.5", "1.x", SOFT_STATE_LATEST},
      // Two or three dots: integer fields from the left.
      {"2.0.1", "2.0.10", SOFT_STATE_NEED_UPDATE},
      {"2.1.0", "2.0.9", SOFT_STATE_LATEST},
      {"1.0.0.2", "1.0.0.10", SOFT_STATE_NEED_UPDATE},
      {"1.0.0.10", "1.0.0.2", SOFT_STATE_LATEST},
      {"1.2.3", "01.2.3", SOFT_STATE_LATEST},  // equal fields, different texts
      {"1.a.0", "1.0.0", SOFT_STATE_LATEST},   // a field that is not a number reads 0
      {"1.0.0", "1.a.1", SOFT_STATE_NEED_UPDATE},
      {"1..3", "1.0.3", SOFT_STATE_LATEST},
      {"1.2.99999999999", "1.2.1", SOFT_STATE_NEED_UPDATE},  // out of int range reads 0
      // No dot, or four and more: any difference needs the update.
      {"3", "2", SOFT_STATE_NEED_UPDATE},
      {"10", "9", SOFT_STATE_NEED_UPDATE},
      {"1.2.3.4.6", "1.2.3.4.5", SOFT_STATE_NEED_UPDATE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersion(QLatin1String(c.installed), QLatin1String(c.newest)), c.expected)
        << "installed \"" << c.installed << "\" newest \"" << c.newest << "\"";
  }
}

TEST(InstallFolderFromUninstallString, TakesTheProgramPathsFolder) {
  struct Case {
    const char* commandLine;
    const char* folder;
  } cases[] = {
      {"\"/opt/my client/uninstall.sh\" --quiet --all", "/opt/my client/"},
      {"\"/opt/my client/uninstall.sh\"", "/opt/my client/"},
      {"\"/opt/my client/uninstall.sh", "/opt/my client/"},  // quote never closed
      {"/opt/client/uninstall --quiet /tmp/x", "/opt/client/"},
      {"/opt/client/uninstall", "/opt/client/"},
      {"/opt/client/", "/opt/client/"},
      {"/uninstall", "/"},
      {"uninstall.exe /opt/client/", ""},  // a '/' only in the arguments
      {"\"uninstall\" /opt/x/", ""},
      {"", ""},
      {"\"\"", ""},
      {" /opt/client/uninstall", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstallFolderFromUninstallString(QString::fromUtf8(c.commandLine)), QString::fromUtf8(c.folder))
        << c.commandLine;
  }
}

}  // namespace
