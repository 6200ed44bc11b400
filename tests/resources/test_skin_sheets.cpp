// The two style sheets: what they name exists, they parse, they carry a rule for
// every selector the window forms rely on, and they differ only in the font.
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "SkinTest.h"

namespace {

// Runs each test once per sheet file name; TearDown clears the application sheet so a sheet
// applied by one test does not style the widgets of the next.
class SkinSheets : public SkinTest, public ::testing::WithParamInterface<QString> {
 protected:
  void TearDown() override { qApp->setStyleSheet(QString()); }
};

TEST_P(SkinSheets, EveryUrlNamesAPictureOfTheSkinThatLoads) {
  const QString sheet = ReadSheet(GetParam());
  ASSERT_FALSE(sheet.isEmpty());
  int urls = 0;
  // Captures everything between "url(" and the first ")"; a quoted path keeps its quote and so
  // fails the prefix check.
  QRegularExpressionMatchIterator it = QRegularExpression(R"(url\(([^)]*)\))").globalMatch(sheet);
  while (it.hasNext()) {
    const QString path = it.next().captured(1).trimmed();
    SCOPED_TRACE(path.toStdString());
    ++urls;
    EXPECT_TRUE(path.startsWith(kSkin));
    EXPECT_TRUE(path.endsWith(".png"));
    // A null image means the file is missing or cannot be decoded as a picture.
    EXPECT_FALSE(QImage(path).isNull());
  }
  // Guards against a pattern that silently matched nothing, which would let the loop pass
  // vacuously.
  EXPECT_GT(urls, 50);  // the pattern did match
}

// Every selector by object name, and the rules of the general look.
TEST_P(SkinSheets, HasARuleForEverySelector) {
  QStringList selectors = {
      "QWidget",
      "QMainWindow",
      "QPushButton",
      "QPushButton:hover",
      "QPushButton:pressed",
      "QTabWidget::pane",
      "QTabBar::tab",
      "QTabBar::tab:selected",
      "QTabBar::tab:hover",
      "QTabBar::close-button",
      "QTabBar::close-button:hover",
      "QTabBar::close-button:pressed",
      "QTabBar QToolButton::left-arrow",
      "QTabBar QToolButton::left-arrow:hover",
      "QTabBar QToolButton::left-arrow:disabled",
      "QTabBar QToolButton::right-arrow",
      "QTabBar QToolButton::right-arrow:hover",
      "QTabBar QToolButton::right-arrow:disabled",
      "QMenu",
      "QMenu::item",
      "QMenu::item:selected",
      "QDialog",
      "QDialog#syssettingdlg",
      "QDialog#lxmsgbox",
      "QMainWindow#SoftwareBox",
      "QLineEdit",
      "QStatusBar",
  };
  // Buttons styled by object name, each added as "QPushButton#name".
  for (const char* name :
       {"website", "hqjy", "jyrj", "myinfo", "mobilezq", "softwaremgr", "security", "lab_min",
        "popdlg_close", "lab_max", "lab_restore", "lab_close", "logo", "quil", "logo_left",
        "logo_right", "logo_ka", "logo_ka_disable", "logo_kb", "logo_kb_disable", "logo_kc",
        "logo_kc_disable", "logo_kd", "logo_kd_disable", "logo_ke", "logo_ke_disable", "logo_kf",
        "logo_kf_disable", "lab_setting", "lab_siteweb", "lab_tel", "line1", "line2", "line3",
        "line4", "line5", "okButton", "cancelButton", "btn_info", "btn_ignore", "btn_switch",
        "btn_close", "btn_download", "btn_update", "pushmsg_line"}) {
    selectors << QString("QPushButton#%1").arg(name);
  }

  // Each rule's selector list, split at the commas.
  const QString sheet = ReadSheet(GetParam());
  QString bare = sheet;
  // Comments are stripped non-greedily across lines, so a commented-out rule does not count and
  // comment text does not merge into the next selector.
  bare.remove(QRegularExpression(R"(/\*.*?\*/)", QRegularExpression::DotMatchesEverythingOption));
  QSet<QString> present;
  // Takes the text between one brace block and the next as a selector group; simplified() folds
  // line breaks, so "QPushButton#okButton,\n QPushButton#cancelButton {...}" yields both names
  // exactly.
  QRegularExpressionMatchIterator it = QRegularExpression(R"(([^{}]+)\{[^{}]*\})").globalMatch(bare);
  while (it.hasNext()) {
    for (const QString& s : it.next().captured(1).split(',')) present.insert(s.simplified());
  }
  // Only exact members count: a selector that appears only inside a longer descendant selector is
  // not present.
  for (const QString& s : selectors) EXPECT_TRUE(present.contains(s)) << s.toStdString();

  // A push button has no selected state, and a checked one is not lit: the
  // navigation row lights on hover and press only.
  for (const char* name : {"website", "myinfo", "hqjy", "jyrj", "mobilezq", "security", "softwaremgr"}) {
    for (const char* state : {"hover", "pressed"}) {
      EXPECT_TRUE(present.contains(QString("QPushButton#%1:%2").arg(name, state))) << name << ":" << state;
    }
  }
  // Searches the raw sheet, comments included, so even a commented mention of a selected or
  // checked button state fails.
  EXPECT_FALSE(sheet.contains(QRegularExpression(R"(QPushButton(#\w+)?:(selected|checked))")));
}

TEST_P(SkinSheets, ParsesAndDrawsEveryKindOfWindowWithoutAWarning) {
  CapturedMessages messages;
  qApp->setStyleSheet(ReadSheet(GetParam()));

  QMainWindow main;
  main.setObjectName("MainwinClass");
  auto* central = new QWidget(&main);
  auto* layout = new QVBoxLayout(central);
  auto* tabs = new QTabWidget(central);
  tabs->setTabsClosable(true);
  // Twelve closable tabs make the tab bar draw its close buttons.
  for (int i = 0; i < 12; ++i) tabs->addTab(new QLabel("页面"), QString("标签页 %1").arg(i));
  layout->addWidget(tabs);
  // The last name matches no rule of its own, so it is styled by the general QPushButton rules
  // alone.
  for (const char* name : {"website", "hqjy", "logo_kb", "line2", "okButton", "no_rule_of_its_own"}) {
    auto* b = new QPushButton(central);
    b->setObjectName(name);
    layout->addWidget(b);
  }
  layout->addWidget(new QLineEdit(central));
  main.setCentralWidget(central);
  main.setStatusBar(new QStatusBar(&main));
  main.resize(500, 400);

  QMenu menu;
  menu.addAction("打开");
  menu.addSeparator();
  menu.addAction("退出");
  QDialog dialog, settings, box;
  settings.setObjectName("syssettingdlg");
  box.setObjectName("lxmsgbox");
  QMainWindow software;
  software.setObjectName("SoftwareBox");

  // ensurePolished applies the sheet, and grab() paints each window into a pixmap, so parse and
  // draw warnings both happen before the check below.
  for (QWidget* w : std::initializer_list<QWidget*>{&main, &menu, &dialog, &settings, &box, &software}) {
    w->ensurePolished();
    EXPECT_FALSE(w->grab().isNull());
  }
  EXPECT_TRUE(messages.Lines().isEmpty()) << messages.Lines().join('\n').toStdString();
}

// The test name is the file name up to its first underscore, e.g. "YaHei_app.css" gives "YaHei".
INSTANTIATE_TEST_SUITE_P(BothSheets, SkinSheets, ::testing::ValuesIn(kSheets.begin(), kSheets.end()),
                         [](const ::testing::TestParamInfo<QString>& info) {
                           return info.param.section('_', 0, 0).toStdString();
                         });

using SkinFonts = SkinTest;

TEST_F(SkinFonts, SheetsDifferOnlyInTheFontOfTheFirstRule) {
  const QString yahei = ReadSheet("YaHei_app.css");
  const QString songti = ReadSheet("SongTi_app.css");
  ASSERT_FALSE(songti.isEmpty());

  // Skips leading whitespace and comments, then captures the first rule's selector and its body.
  const QRegularExpression firstRule(R"(^\s*(?:/\*.*?\*/\s*)*([^{]+)\{([^}]*)\})",
                                     QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = firstRule.match(yahei);
  ASSERT_TRUE(m.hasMatch());
  EXPECT_EQ(m.captured(1).trimmed(), "QWidget");
  EXPECT_TRUE(m.captured(2).contains(R"(font-family: "Microsoft YaHei";)"));

  QStringList lines = yahei.split('\n');
  // Matches only that exact line, with two-space indent; once it is removed, the rest must equal
  // the SongTi sheet byte for byte.
  EXPECT_EQ(lines.removeAll(R"(  font-family: "Microsoft YaHei";)"), 1);
  EXPECT_EQ(lines.join('\n'), songti);
  EXPECT_FALSE(songti.contains("font-family"));
}

TEST_F(SkinFonts, YaHeiSetsTheFamilyAndSongTiKeepsTheSystemFont) {
  const QString systemFamily = QLabel().font().family();
  // If the system font were already YaHei, the two cases could not be told apart.
  ASSERT_NE(systemFamily, "Microsoft YaHei");

  struct Case {
    const char* sheet;
    QString family;
  };
  for (const Case& c : {Case{"YaHei_app.css", "Microsoft YaHei"}, Case{"SongTi_app.css", systemFamily}}) {
    SCOPED_TRACE(c.sheet);
    qApp->setStyleSheet(ReadSheet(c.sheet));
    QWidget window;
    auto* label = new QLabel("行情", &window);
    auto* button = new QPushButton("确定", &window);
    window.ensurePolished();
    label->ensurePolished();
    button->ensurePolished();
    EXPECT_EQ(label->font().family(), c.family);
    EXPECT_EQ(button->font().family(), c.family);
    // Both sheets must give 12 pixels; a size set in points would make pixelSize() return -1.
    EXPECT_EQ(label->font().pixelSize(), 12);
    qApp->setStyleSheet(QString());
  }
}

}  // namespace
