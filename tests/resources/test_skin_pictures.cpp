// The pictures and the program icon: all there, all loading, each at the size of the
// widget that shows it, and nothing else in the folder.
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QSize>

#include "SkinTest.h"

namespace {

// Expected pixel size of one picture file in the skin folder.
struct Picture {
  const char* name;
  int width;
  int height;
};

// The table drives both the size test and the folder-contents test. A picture added to the folder
// needs an entry here, and the count checked below must be raised to match.
const Picture kPictures[] = {
    // window backgrounds
    {"bg.png", 2000, 1000}, {"setting_bg.png", 490, 290}, {"popupdlg.png", 262, 170},
    {"rjgj_bg.png", 681, 484}, {"statusbar.png", 640, 20},
    // navigation buttons
    {"qlsy2_ico.png", 70, 79}, {"qlsy_ico.png", 70, 79}, {"wdzx2_ico.png", 70, 79},
    {"wdzx_ico.png", 70, 79}, {"hqjy2_ico.png", 70, 79}, {"hqjy_ico.png", 70, 79},
    {"jyrj2_ico.png", 70, 79}, {"jyrj_ico.png", 70, 79}, {"ydzj2_ico.png", 70, 79},
    {"ydzj_ico.png", 70, 79}, {"aqzs2_ico.png", 70, 79}, {"aqzs_ico.png", 70, 79},
    {"rjgl2_ico.png", 70, 79}, {"rjgl_ico.png", 70, 79},
    // client logos
    {"ka_ico.png", 127, 33}, {"kahover_ico.png", 127, 33}, {"kagray_ico.png", 127, 33},
    {"kagray_hoverico.png", 127, 33},
    {"kb_ico.png", 130, 35}, {"kbhover_ico.png", 130, 35}, {"kbgray_ico.png", 130, 35},
    {"kbgray_hoverico.png", 130, 35},
    {"kc1_ico.png", 130, 35}, {"kc1hover_ico.png", 130, 35}, {"kc1gray_ico.png", 130, 35},
    {"kc1gray_hoverico.png", 130, 35},
    {"kd_ico.png", 130, 35}, {"kdhover_ico.png", 130, 35}, {"kdgray_ico.png", 130, 35},
    {"kdgray_hoverico.png", 130, 35},
    {"ke_ico.png", 130, 35}, {"kehover_ico.png", 130, 35}, {"kegray_ico.png", 130, 35},
    {"kegray_hoverico.png", 130, 35},
    {"kf_ico.png", 130, 35}, {"kfhover_ico.png", 130, 35}, {"kfgray_ico.png", 130, 35},
    {"kfgray_hoverico.png", 130, 35},
    // title-bar buttons and links
    {"ico_min1.png", 28, 22}, {"ico_min2.png", 28, 22}, {"ico_res1.png", 28, 22},
    {"ico_res2.png", 28, 22}, {"ico_max1.png", 28, 22}, {"ico_max2.png", 28, 22},
    {"ico_clo1.png", 32, 22}, {"ico_clo2.png", 32, 22},
    {"fwrx.png", 120, 18}, {"sz_ico.png", 42, 18}, {"sz2_ico.png", 42, 18},
    {"gfwz_ico.png", 72, 18}, {"gfwz2_ico.png", 72, 18},
    // buttons
    {"normal_btn.png", 70, 21}, {"normalhover_btn.png", 70, 21}, {"normalred_btn.png", 70, 21},
    {"normalredhover_btn.png", 70, 21}, {"long_btn.png", 100, 21}, {"longhover_btn.png", 100, 21},
    {"longred_btn.png", 100, 21}, {"short_btn.png", 48, 20}, {"shorthover_btn.png", 48, 20},
    {"shortred_btn.png", 48, 20}, {"button_bg.png", 5, 22}, {"button_hover.png", 2, 22},
    // tab bar
    {"tab-bg.png", 100, 38}, {"tab_select.png", 1, 20}, {"tab_noselect.png", 1, 20},
    {"tabhover_select.png", 1, 23}, {"tabclose_normal.png", 16, 16},
    {"tabclose_hover.png", 16, 16}, {"tabclose_passed.png", 16, 16},
    {"tabmore_left.png", 16, 16}, {"tabmore_lefthover.png", 16, 16},
    {"tabmore_leftgray.png", 16, 16}, {"tabmore_right.png", 16, 16},
    {"tabmore_righthover.png", 16, 16}, {"tabmore_rightgray.png", 16, 16},
    // scroll bar, menu
    {"up_arrow.png", 17, 17}, {"down_arrow.png", 17, 17}, {"thumb.png", 17, 270},
    {"track_bg.png", 17, 1}, {"QMenuItem_bg.png", 1, 24}, {"QMenuItem_bg_enabled.png", 1, 24},
    // lines and small pictures
    {"fg_line.png", 2, 38}, {"blue_line.png", 242, 2}, {"single_close.png", 21, 17},
    {"single_close2.png", 21, 17}, {"bottomtu.png", 42, 42}, {"bottomtu2.png", 42, 42},
    {"amb_zi.png", 142, 103}, {"ambquil_zi.png", 214, 29}, {"rjgj_ico.png", 91, 30},
};

using SkinPictures = SkinTest;

TEST_F(SkinPictures, EveryPictureLoadsAtItsWidgetsSize) {
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.name);
    // The path resolves through the resources that the suite's SkinResources registered; a null
    // pixmap means the file is missing or can't be decoded.
    const QPixmap pixmap(kSkin + p.name);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), QSize(p.width, p.height));
  }
}

TEST_F(SkinPictures, FolderHoldsThePicturesTheIconAndTheTwoSheets) {
  QSet<QString> expected = {"logo.ico", "YaHei_app.css", "SongTi_app.css"};
  for (const Picture& p : kPictures) expected.insert(p.name);
  // The three fixed names plus the table's picture names must make 99 in all. A duplicate in the
  // table collapses in the set and lowers the count, so a duplicate entry is caught here.
  ASSERT_EQ(expected.size(), 99);
  const QStringList present = QDir(kSkin).entryList(QDir::Files);
  // The comparison is between sets, so order does not matter, but any extra file in the folder
  // fails the test.
  EXPECT_EQ(QSet<QString>(present.begin(), present.end()), expected);
}

TEST_F(SkinPictures, ProgramIconIsA32By32Ico) {
  // The ICO format is named instead of being detected from the file's contents.
  const QImage image(kSkin + "logo.ico", "ico");
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(32, 32));
  EXPECT_TRUE(image.hasAlphaChannel());

  const QIcon icon(kSkin + "logo.ico");
  ASSERT_FALSE(icon.isNull());
  // The icon must list 32x32 among its own sizes, not merely scale to it.
  EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
  EXPECT_FALSE(icon.pixmap(32, 32).isNull());
}

// Builds its own SkinResources outside any fixture, to show the files appear while one lives,
// vanish when it is destroyed, and come back for a second object.
TEST(SkinRegistration, ResourcesComeAndGoWithTheObject) {
  {
    SkinResources skin;
    EXPECT_TRUE(QFile::exists(kSkin + "bg.png"));
    EXPECT_TRUE(QFile::exists(kSkin + "YaHei_app.css"));
  }
  EXPECT_FALSE(QFile::exists(kSkin + "bg.png"));
  SkinResources again;
  EXPECT_TRUE(QFile::exists(kSkin + "bg.png"));
}

}  // namespace
