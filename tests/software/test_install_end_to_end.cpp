// The install road over loopback: the real grabkit downloads a demo pack from nginx,
// the system launcher starts what the pack brings (its installer, or the updater
// beside the program) and the client's install state, read again as the poll reads
// it, becomes current.
#include "InstallEndToEndFixture.h"

namespace {

// A missing client: its full pack's installer runs from the download folder, puts
// the client under the data folder and enters it in the registry.
TEST_F(InstallEndToEnd, AFullPackInstallsAMissingClient) {
  const DemoClient& c = kFastTrading;
  AddListed(c);
  ASSERT_EQ(PolledState(c.id), SOFT_STATE_NOT_INSTALLED);
  ASSERT_TRUE(DownloadUntilCurrent(c.id));

  const QString folder = DataHome() + QStringLiteral("/quillon-demo/%1/").arg(c.id);
  EXPECT_EQ(software.GetInstallLocation(c.subKey()), folder);
  EXPECT_EQ(DisplayVersion(c), c.version);
  ExpectInstalled(c);
  EXPECT_TRUE(QFileInfo(folder + c.exe).isExecutable());
  EXPECT_EQ(counted, QStringList({c.id}));
  EXPECT_FALSE(QFile::exists(ProgramFolder() + QStringLiteral("Updater.log"))) << "a full pack needs no updater";
}

// An older copy installed in a folder whose name has a space: the update pack goes
// to the updater, which replaces the changed files, adds the new one, keeps the
// user's own file and raises the registry's version.
TEST_F(InstallEndToEnd, AnUpdatePackGoesThroughTheUpdater) {
  const DemoClient& c = kFastTrading;
  const QString folder = dir.path() + QStringLiteral("/opt/快速 交易/");
  const QString data = QStringLiteral("数据/行情.dat");
  WriteFile(folder + c.exe, "#!/bin/sh\necho old\n");
  WriteFile(folder + QStringLiteral("说明.txt"), "old readme\n");
  WriteFile(folder + data, Read(Source(c, "update") + data));
  WriteFile(folder + QStringLiteral("user.ini"), "mine\n");
  QFile::setPermissions(folder + c.exe, QFile::permissions(folder + c.exe) | QFileDevice::ExeOwner);
  const quillon::RegistryStore registry(RegistryRoot());
  ASSERT_TRUE(registry.setUninstallString(c.subKey(), QStringLiteral("InstallLocation"), folder));
  ASSERT_TRUE(registry.setUninstallString(c.subKey(), QStringLiteral("DisplayVersion"), QStringLiteral("1.7.5")));
  AddListed(c);
  ASSERT_EQ(PolledState(c.id), SOFT_STATE_NEED_UPDATE);

  ASSERT_TRUE(DownloadUntilCurrent(c.id));
  EXPECT_EQ(DisplayVersion(c), c.version);
  for (const QString& name : {c.exe, QStringLiteral("说明.txt"), QStringLiteral("升级说明.txt"), data}) {
    EXPECT_EQ(Read(folder + name), Read(Source(c, "update") + name)) << name.toStdString();
  }
  EXPECT_TRUE(QFileInfo(folder + c.exe).isExecutable());
  EXPECT_EQ(Read(folder + QStringLiteral("user.ini")), "mine\n");
  EXPECT_FALSE(QFile::exists(PackFolder(c.id, SOFT_STATE_NEED_UPDATE) + data)) << "the same data was not fetched";
  // The folder reached the updater as one argument, its space as '*'.
  const QString log = Text(ProgramFolder() + QStringLiteral("Updater.log"));
  EXPECT_TRUE(log.contains(QStringLiteral("快速*交易"))) << log.toStdString();
  // The updater removes its staging folder last, after the registry.
  EXPECT_TRUE(WaitUntil([&] { return QDir(folder).entryList({QStringLiteral(".Updater-*")}, QDir::Dirs | QDir::Hidden).isEmpty(); }))
      << "no staging folder left behind";
}

}  // namespace
