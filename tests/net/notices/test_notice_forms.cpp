// The forms of the six notice pop-ups, from one table: the window, every widget in
// form order with its class, place, size, cursor and text, and how each label
// shows its text (server text never as markup but where the kind says so).
#include "NoticeTesting.h"
#include "QStringPrinter.h"
#include "net/notices/pushmsgcompanynotice.h"
#include "net/notices/pushmsgneedsetupnotice.h"
#include "net/notices/pushmsgneedupdatenotice.h"
#include "net/notices/pushmsgsoftwarenotice.h"
#include "net/notices/pushmsgupdatenotice.h"
#include "net/notices/pushmsgzixunnotice.h"
#include "platform/window/WindowRoutines.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegion>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// What a label does with its text and the mouse.
enum Trait : unsigned {
  // Traits are OR'd per label. kRich gives Qt::RichText and kPlain gives Qt::PlainText; with
  // neither set, the label must be on Qt::AutoText.
  kWrap = 1,            // word wrap
  kLink = 2,            // underlined, pointing hand, mouse tracking: it is clicked
  kRich = 4,            // rich text
  kPlain = 32,          // plain text (neither: the form's automatic choice)
  kTransparent = 8,     // lets mouse events through to the dialog
  kExternalLinks = 16,  // opens external links
};

// One expected child widget; a null text skips the text check.
struct Widget {
  const char* name;
  const char* className;
  QRect geometry;  // null: placed by a layout, not checked
  bool fixed;      // minimum and maximum size equal the geometry's
  bool hand;
  const char* text;     // null: not checked (placeholder)
  unsigned traits = 0;  // labels only
};

// One dialog class with the form name it must carry and a factory that builds it through
// MakeDialog.
struct Form {
  const char* className;
  const char* formName;
  std::function<std::unique_ptr<PopupNoticeDialog>()> make;
  std::vector<Widget> widgets;  // the dialog's own children, in form order
};

const char* const kCaption = "Zarvane证券提示您";

// Every form that has these two uses the same geometry.
Widget Close() { return {"lab_close", "QPushButton", {227, -1, 32, 22}, true, false, ""}; }
Widget Line() { return {"pushmsg_line", "QPushButton", {9, 130, 242, 2}, true, false, ""}; }
Widget Caption(const char* name, QRect geometry) { return {name, "QLabel", geometry, false, false, kCaption}; }
// A label has a pointing hand exactly when it is marked kLink; its text is not checked.
Widget Label(const char* name, QRect geometry, unsigned traits = kPlain) {
  return {name, "QLabel", geometry, false, (traits & kLink) != 0, nullptr, traits};
}
// Buttons are fixed in size and always show a pointing hand.
Widget Button(const char* name, QRect geometry, const char* text) {
  return {name, "QPushButton", geometry, true, true, text};
}

// The two reminders differ only in the caption's width, the download button's text
// and the content's place.
std::vector<Widget> ReminderForm(int captionWidth, const char* download, QRect content) {
  // The order here is the dialog's child order, which the test compares.
  return {Close(),
          Caption("label_3", {11, 2, captionWidth, 16}),
          Button("btn_download", {147, 136, 70, 21}, download),
          Button("btn_close", {45, 136, 70, 21}, "知道了"),
          Label("pushmsg_content", content, kWrap | kPlain),
          Line()};
}

// The switch notice's class and form names differ, so each entry carries both.
const Form kForms[] = {
    {"pushmsgcompanynotice", "pushmsgcompanynotice", &MakeDialog<pushmsgcompanynotice>,
     {Label("pushmsg_content", {20, 70, 221, 81}, kWrap | kLink | kPlain), Label("pushmsg_title", {20, 30, 221, 21}),
      Caption("label", {11, 1, 141, 16}), Close()}},
    {"pushmsgzixunnotice", "pushmsgzixunnotice", &MakeDialog<pushmsgzixunnotice>,
     {Label("pushmsg_content", {20, 80, 221, 71}, kWrap | kLink | kRich | kTransparent | kExternalLinks),
      Label("pushmsg_title", {20, 33, 221, 30}), Close(), Caption("label_3", {11, 1, 171, 16})}},
    {"pushmsgupdatenotice", "pushmsgupdatenotice", &MakeDialog<pushmsgupdatenotice>,
     {Line(),
      {"horizontalLayoutWidget_2", "QWidget", {11, 136, 231, 23}, false, false, nullptr},
      Label("pushmsg_title", {20, 30, 221, 20}), Close(), Caption("label_3", {11, 1, 191, 16}),
      Label("pushmsg_content", {20, 50, 211, 71}, kWrap | kPlain)}},
    {"pushmsgswitchnotice", "pushmsgsoftwarenotice", &MakeDialog<pushmsgswitchnotice>,
     {Line(), Label("pushmsg_title", {20, 30, 221, 21}), Caption("label", {11, 1, 161, 16}), Close(),
      Button("btn_switch", {55, 137, 70, 21}, "切换"), Button("btn_info", {148, 137, 70, 21}, "软件介绍"),
      Button("btn_download", {55, 137, 70, 21}, "下载安装"), Label("pushmsg_content", {20, 60, 211, 61}, kWrap | kPlain)}},
    {"pushmsgneedsetupnotice", "pushmsgneedsetupnotice", &MakeDialog<pushmsgneedsetupnotice>,
     ReminderForm(181, "立即下载", {21, 36, 220, 80})},
    {"pushmsgneedupdatenotice", "pushmsgneedupdatenotice", &MakeDialog<pushmsgneedupdatenotice>,
     ReminderForm(151, "升级", {20, 40, 211, 61})},
};

QString WidgetText(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) return button->text();
  return QString();
}

// A fixed widget with null geometry must be fixed at 70x21, the size of the buttons placed by a
// layout.
void ExpectWidget(const QWidget& widget, const Widget& w) {
  EXPECT_STREQ(widget.metaObject()->className(), w.className);
  if (!w.geometry.isNull()) {
    EXPECT_EQ(widget.geometry(), w.geometry);
  }
  if (w.fixed) {
    const QSize size = w.geometry.isNull() ? QSize(70, 21) : w.geometry.size();
    EXPECT_EQ(widget.minimumSize(), size);
    EXPECT_EQ(widget.maximumSize(), size);
  }
  EXPECT_EQ(widget.cursor().shape(), w.hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (w.text) {
    EXPECT_EQ(WidgetText(&widget), QString::fromUtf8(w.text));
  }
  const auto* label = qobject_cast<const QLabel*>(&widget);
  if (!label) return;
  EXPECT_EQ(label->wordWrap(), (w.traits & kWrap) != 0);
  EXPECT_EQ(label->font().underline(), (w.traits & kLink) != 0);
  EXPECT_EQ(label->hasMouseTracking(), (w.traits & kLink) != 0);
  // Rich is checked before plain, so a label marked with both is expected as rich text.
  EXPECT_EQ(label->textFormat(), (w.traits & kRich) ? Qt::RichText : (w.traits & kPlain) ? Qt::PlainText : Qt::AutoText);
  EXPECT_EQ(label->testAttribute(Qt::WA_TransparentForMouseEvents), (w.traits & kTransparent) != 0);
  EXPECT_EQ(label->openExternalLinks(), (w.traits & kExternalLinks) != 0);
}

// Every form must be a 260x170 frameless tool window that stays on top, masked to a round region
// of radius 6.
TEST(NoticeForms, WindowAndWidgetsAsEachFormGivesThem) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.className);
    const std::unique_ptr<PopupNoticeDialog> dialog = form.make();
    EXPECT_STREQ(dialog->metaObject()->className(), form.className);
    EXPECT_EQ(dialog->objectName(), form.formName);
    EXPECT_EQ(dialog->windowTitle(), "Dialog");
    EXPECT_EQ(dialog->size(), QSize(260, 170));
    EXPECT_EQ(dialog->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog->mask(), RoundRegion(QSize(260, 170), 6));
    // Made, not shown: the first notice shows it.
    EXPECT_FALSE(dialog->isVisible());

    QStringList order;
    // children() also holds layouts and timers, so only widgets are kept for the order check.
    for (const QObject* child : dialog->children()) {
      if (child->isWidgetType()) order << child->objectName();
    }
    QStringList expectedOrder;
    for (const Widget& w : form.widgets) expectedOrder << QLatin1String(w.name);
    EXPECT_EQ(order, expectedOrder);

    for (const Widget& w : form.widgets) {
      SCOPED_TRACE(w.name);
      // FindDirectChildrenOnly keeps the buttons nested in the layout row from matching.
      const QWidget* widget = dialog->findChild<QWidget*>(QLatin1String(w.name), Qt::FindDirectChildrenOnly);
      ASSERT_NE(widget, nullptr);
      ExpectWidget(*widget, w);
    }
  }
}

// The layout places these two buttons, so their geometry is not checked; only their fixed 70x21
// size, hand cursor and text are.
TEST(NoticeForms, TheUpgradeButtonsSitSideBySideInTheirRow) {
  pushmsgupdatenotice dialog;
  const auto* row = dialog.findChild<QWidget*>(QStringLiteral("horizontalLayoutWidget_2"));
  ASSERT_NE(row, nullptr);
  const auto* layout = qobject_cast<QHBoxLayout*>(row->layout());
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->objectName(), "horizontalLayout_2");
  // The row has zero margins, so the buttons fill the row widget's edges.
  EXPECT_EQ(layout->contentsMargins(), QMargins());
  const Widget buttons[] = {Button("btn_ignore", QRect(), "下次再说"), Button("btn_update", QRect(), "开始升级")};
  ASSERT_EQ(layout->count(), 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(buttons[i].name);
    const QWidget* button = layout->itemAt(i)->widget();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->objectName(), buttons[i].name);
    ExpectWidget(*button, buttons[i]);
  }
}

TEST(NoticeForms, TheSwitchFormsDownloadButtonLiesOverItsSwitchButton) {
  const pushmsgswitchnotice dialog(nullptr);
  // btn_switch and btn_download share the rectangle {55,137,70,21}; childAt gives the topmost
  // child there, which must be the download button.
  const QPoint centre = QRect(55, 137, 70, 21).center();
  EXPECT_EQ(dialog.childAt(centre), dialog.findChild<QWidget*>(QStringLiteral("btn_download")));
}

}  // namespace
