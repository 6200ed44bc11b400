// The software-manager window as a person sees it, on a private X server: its page
// with a download under way, kept in the build tree for a look. Its own
// QApplication on the xcb platform, drawn without OpenGL (see XvfbDisplay).
#include "FakeGrabkit.h"
#include "TestProgramFolder.h"
#include "WaitUntil.h"
#include "XvfbDisplay.h"
#include "app/LXApplication.h"
#include "app/SoftwareBox.h"
#include "resources/SkinResources.h"
#include "software/CSoftwareMgr.h"
#include "software/grabkitMgr.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QSignalSpy>
#include <QWebFrame>
#include <QWebView>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(SoftwareBoxScreen, ScreenshotShowsADownloadUnderWay) {
  XvfbDisplay display;
  ASSERT_TRUE(display.ready());
  const QProcessEnvironment environment = display.programEnvironment(QProcessEnvironment());
  for (const QString& name : environment.keys()) qputenv(name.toLatin1().constData(), environment.value(name).toUtf8());

  TestProgramFolder folder;
  qputenv("QUILLON_REGISTRY", folder.path(QStringLiteral("registry")).toUtf8());
  ASSERT_TRUE(QDir().mkpath(folder.path(QStringLiteral("softwarepage"))));
  ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_SOURCE_DIR "/softwarepage/SoftwareMgr.html"),
                          folder.path(QStringLiteral("softwarepage/SoftwareMgr.html"))));
  CGrabkitMgr::Environment downloads;
  downloads.grabkit = fakegrabkit::Entries();
  downloads.programFolder = folder.path();
  CGrabkitMgr::SetEnvironment(std::move(downloads));

  int argc = 1;
  char name[] = "test_software_box_screen";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  // Drawn with the program's skin, as a person sees it.
  const SkinResources skin;
  LXApplication::LoadStyleSheet();
  for (const char* id : {"1001", "1002", "1003"}) {
    SoftwareInfo info;
    info.strSoftId = QString::fromLatin1(id);
    info.strRegeditPath = QStringLiteral("ScreenClient") + info.strSoftId;
    info.strSoftSize = QStringLiteral("12.50M");
    info.strBuildDate = QStringLiteral("20261201");
    info.strDownNumber = QStringLiteral("1024");
    info.strNewPackVersion = QStringLiteral("3.1.0");
    CSoftwareMgr::GetInstance()->AddOrUpdateSoftware(info);
  }
  {
    SoftwareBox box;
    QSignalSpy loads(box.webView(), &QWebView::loadFinished);
    box.show();
    ASSERT_TRUE(WaitUntil([&] { return loads.count() == 1; }, 30000));
    box.UpdateProgress(QStringLiteral("1002"), QStringLiteral("42"), QStringLiteral("256KB/s"));
    WaitUntil([] { return false; }, 1500);  // let the paint land

    const QString shot = QStringLiteral(QUILLON_ARTIFACT_DIR "/softwarebox.png");
    QDir().mkpath(QStringLiteral(QUILLON_ARTIFACT_DIR));
    QProcess grab;
    grab.start(QStringLiteral("import"), {QStringLiteral("-display"), display.name(), QStringLiteral("-window"),
                                          QStringLiteral("root"), shot});
    ASSERT_TRUE(grab.waitForFinished(testwait::ScaledMs(XvfbDisplay::kWaitMs)));
    ASSERT_EQ(grab.exitCode(), 0);
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    // The progress bar's blue: 42% of a 70-pixel bar, about 29 by 8 pixels.
    int bar = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (qAbs(c.red() - 0x3a) < 12 && qAbs(c.green() - 0x8e) < 12 && qAbs(c.blue() - 0xe6) < 12) ++bar;
      }
    }
    EXPECT_GT(bar, 150) << "no progress bar in " << shot.toStdString();
    EXPECT_LT(bar, 600) << shot.toStdString();
  }
}

}  // namespace
