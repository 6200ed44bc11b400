// The pictures reach the buttons: each object name, drawn through the style sheet in
// its normal, hover and pressed state, shows exactly the picture its rule names, over
// the buttons' background colour. A navigation button that is checked ("hqjy" after
// a click) keeps its normal picture: which tab shows is not the button's to say.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "SkinTest.h"

namespace {

struct Look {
  const char* object;
  const char* normal;
  const char* lit;  // hover and pressed
  bool navigation = false;
};

const Look kLooks[] = {
    {"website", "qlsy2_ico.png", "qlsy_ico.png", true},
    {"myinfo", "wdzx2_ico.png", "wdzx_ico.png", true},
    {"hqjy", "hqjy2_ico.png", "hqjy_ico.png", true},
    {"jyrj", "jyrj2_ico.png", "jyrj_ico.png", true},
    {"mobilezq", "ydzj2_ico.png", "ydzj_ico.png", true},
    {"security", "aqzs2_ico.png", "aqzs_ico.png", true},
    {"softwaremgr", "rjgl2_ico.png", "rjgl_ico.png", true},
    {"lab_min", "ico_min1.png", "ico_min2.png"},
    {"lab_restore", "ico_res1.png", "ico_res2.png"},
    {"lab_max", "ico_max1.png", "ico_max2.png"},
    {"lab_close", "ico_clo1.png", "ico_clo2.png"},
    {"popdlg_close", "single_close.png", "single_close2.png"},
    {"lab_tel", "fwrx.png", "fwrx.png"},
    {"lab_setting", "sz_ico.png", "sz2_ico.png"},
    {"lab_siteweb", "gfwz_ico.png", "gfwz2_ico.png"},
    {"logo", "amb_zi.png", "amb_zi.png"},
    {"quil", "ambquil_zi.png", "ambquil_zi.png"},
    {"logo_left", "rjgj_ico.png", "rjgj_ico.png"},
    {"logo_right", "normal_btn.png", "normalhover_btn.png"},
    {"logo_ka", "ka_ico.png", "kahover_ico.png"},
    {"logo_ka_disable", "kagray_ico.png", "kagray_hoverico.png"},
    {"logo_kb", "kb_ico.png", "kbhover_ico.png"},
    {"logo_kb_disable", "kbgray_ico.png", "kbgray_hoverico.png"},
    {"logo_kc", "kc1_ico.png", "kc1hover_ico.png"},
    {"logo_kc_disable", "kc1gray_ico.png", "kc1gray_hoverico.png"},
    {"logo_kd", "kd_ico.png", "kdhover_ico.png"},
    {"logo_kd_disable", "kdgray_ico.png", "kdgray_hoverico.png"},
    {"logo_ke", "ke_ico.png", "kehover_ico.png"},
    {"logo_ke_disable", "kegray_ico.png", "kegray_hoverico.png"},
    {"logo_kf", "kf_ico.png", "kfhover_ico.png"},
    {"logo_kf_disable", "kfgray_ico.png", "kfgray_hoverico.png"},
    {"line1", "fg_line.png", "fg_line.png"},
    {"line2", "fg_line.png", "fg_line.png"},
    {"line3", "fg_line.png", "fg_line.png"},
    {"line4", "fg_line.png", "fg_line.png"},
    {"line5", "fg_line.png", "fg_line.png"},
    {"pushmsg_line", "blue_line.png", "blue_line.png"},
    {"okButton", "normal_btn.png", "normalhover_btn.png"},
    {"cancelButton", "normal_btn.png", "normalhover_btn.png"},
    {"btn_info", "normal_btn.png", "normalhover_btn.png"},
    {"btn_ignore", "normal_btn.png", "normalhover_btn.png"},
    {"btn_switch", "normal_btn.png", "normalhover_btn.png"},
    {"btn_close", "normal_btn.png", "normalhover_btn.png"},
    {"btn_download", "normalred_btn.png", "normalredhover_btn.png"},
    {"btn_update", "normalred_btn.png", "normalredhover_btn.png"},
    // no rule of its own: the general button pictures
    {"no_rule_of_its_own", "normal_btn.png", "normalhover_btn.png"},
    {"", "normal_btn.png", "normalhover_btn.png"},
};

// The picture as the sheet draws it: over the buttons' background colour #0067ae.
QImage Expected(const char* picture) {
  const QImage source(kSkin + picture);
  QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(QColor("#0067ae"));
  QPainter p(&out);
  p.drawImage(0, 0, source);
  return out;
}

// The first pixel that differs by more than a rounding step, or "" when none does.
std::string Difference(const QImage& actual, const QImage& expected) {
  if (actual.size() != expected.size()) return "size differs";
  const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
  const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb pa = a.pixel(x, y), pe = e.pixel(x, y);
      if (qAbs(qRed(pa) - qRed(pe)) > 2 || qAbs(qGreen(pa) - qGreen(pe)) > 2 ||
          qAbs(qBlue(pa) - qBlue(pe)) > 2) {
        return QString("pixel %1,%2 is %3, expected %4")
            .arg(x).arg(y).arg(QColor(pa).name(), QColor(pe).name()).toStdString();
      }
    }
  }
  return "";
}

// Hover as the mouse gives it: the widget under the mouse, then a move inside it (a
// push button with mouse tracking shows hover only where the move hit it).
void Hover(QPushButton& button, bool on) {
  button.setAttribute(Qt::WA_UnderMouse, on);
  if (!on) return;
  QMouseEvent move(QEvent::MouseMove, QPointF(button.width() / 2, button.height() / 2), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&button, &move);
}

class SkinRendering : public SkinTest, public ::testing::WithParamInterface<QString> {
 protected:
  void SetUp() override { qApp->setStyleSheet(ReadSheet(GetParam())); }
  void TearDown() override { qApp->setStyleSheet(QString()); }
};

TEST_P(SkinRendering, EveryButtonShowsItsPictureInEachState) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.object);
    const QImage normal = Expected(look.normal), lit = Expected(look.lit);
    ASSERT_FALSE(normal.isNull());
    if (qstrcmp(look.normal, look.lit) != 0) {
      ASSERT_NE(normal, lit);  // the states look different
    }

    QPushButton button;
    button.setObjectName(look.object);
    button.setFixedSize(normal.size());
    button.ensurePolished();
    EXPECT_EQ(Difference(button.grab().toImage(), normal), "") << "normal";

    Hover(button, true);
    EXPECT_EQ(Difference(button.grab().toImage(), lit), "") << "hover";
    Hover(button, false);

    button.setDown(true);
    EXPECT_EQ(Difference(button.grab().toImage(), lit), "") << "pressed";
    button.setDown(false);

    if (look.navigation) {
      button.setCheckable(true);
      button.setChecked(true);
      EXPECT_EQ(Difference(button.grab().toImage(), normal), "") << "checked";
      Hover(button, true);
      EXPECT_EQ(Difference(button.grab().toImage(), lit), "") << "checked, hover";
      Hover(button, false);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothSheets, SkinRendering, ::testing::ValuesIn(kSheets.begin(), kSheets.end()),
                         [](const ::testing::TestParamInfo<QString>& info) {
                           return info.param.section('_', 0, 0).toStdString();
                         });

}  // namespace
