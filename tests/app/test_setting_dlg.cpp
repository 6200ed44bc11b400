/*
 * Tests the proxy settings dialog over a real program folder. Each case lays out
 * "conf/connectinfo.ini" with Store, which seals the password using the key named by
 * QUILLON_KEY_FILE. It then opens the dialog through OpenDialog over a freshly loaded
 * CConfigManager and drives the dialog's children by object name. Results are read twice: from the
 * in-memory store the dialog wrote to, and from a fresh load of the file with Reload. A refused
 * "确定" is judged by ExpectRefused: the dialog stays visible and unaccepted, shows a message, and
 * leaves both the store and the file's bytes as they were.
 */
#include "app/CConfigManager.h"
#include "app/SettingDlg.h"
#include "n4sdk/n4config.h"
#include "platform/Gbk.h"
#include "software/RaceSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "FindChild.h"
#include "QStringPrinter.h"
#include "TestProgramFolder.h"

namespace {

// CheckedRadio appends the name of every checked radio, so with exclusive radios the result is one
// of these names or "".
const char* const kRadios[] = {"radio_http", "radio_socks4", "radio_socks5"};
// The seven widgets that the "使用代理" check box enables and disables together. The check box itself
// is not among them.
const char* const kProxyFields[] = {"edit_ip",      "edit_port",     "radio_http", "radio_socks4",
                                    "radio_socks5", "edit_username", "edit_pwd"};

// One stored proxy; the password is what the user typed, stored sealed.
struct Proxy {
  // Kept as raw bytes because it is compared with the stored value as is. Fields leaves it empty,
  // since the form shows the kind only through its radios.
  QByteArray type;
  QString ip, port, user, password;
};

// Non-ASCII user and password, so every round trip exercises both GBK conversion and sealing.
const Proxy kStored{"socks5", QStringLiteral("127.0.0.1"), QStringLiteral("1080"), QStringLiteral("张三"),
                    QStringLiteral("pw-密码")};
// The same login with the HTTP kind, the proxy switched on. The validation tests start from it,
// and their refused cases compare against it.
const Proxy kStoredHttp{"http", kStored.ip, kStored.port, kStored.user, kStored.password};

// The child of that name, which the form must have.
template <typename T = QWidget>
T* ExpectedChild(const QObject& parent, const char* name) {
  // Records a failure when the child is missing but still returns the null. FormAsLaidOut checks
  // for it and skips that row.
  T* child = Child<T>(parent, name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

QString Text(const SettingDlg& dlg, const char* name) { return ExpectedChild<QLineEdit>(dlg, name)->text(); }
void SetText(const SettingDlg& dlg, const char* name, const QString& text) {
  ExpectedChild<QLineEdit>(dlg, name)->setText(text);
}
// QAbstractButton::click toggles check boxes and radios and emits the same signals as a user's
// click.
void Click(const SettingDlg& dlg, const char* name) { ExpectedChild<QAbstractButton>(dlg, name)->click(); }
bool Checked(const SettingDlg& dlg, const char* name) { return ExpectedChild<QAbstractButton>(dlg, name)->isChecked(); }

// The kind radio that is checked, "" for none.
QString CheckedRadio(const SettingDlg& dlg) {
  // Example: with only "radio_socks4" checked the loop yields "radio_socks4"; with none checked it
  // yields "".
  QString checked;
  for (const char* radio : kRadios) {
    if (Checked(dlg, radio)) checked += QLatin1String(radio);
  }
  return checked;
}

// Every proxy field enabled (1), every one disabled (0), or a mix (-1).
int FieldsEnabled(const SettingDlg& dlg) {
  int enabled = 0;
  for (const char* name : kProxyFields) enabled += ExpectedChild(dlg, name)->isEnabled() ? 1 : 0;
  // With seven fields, a count of 7 gives 1 and a count of 0 gives 0; any count in between, such
  // as 3, gives -1.
  return enabled == 0 ? 0 : enabled == static_cast<int>(std::size(kProxyFields)) ? 1 : -1;
}

// A group box's title, or the text of a label, button or line edit.
QString ShownText(const QWidget& widget) {
  // A type not listed here gives "<no text>", which no row of FormAsLaidOut expects, so a wrong
  // widget class also shows as a text mismatch.
  if (const auto* box = qobject_cast<const QGroupBox*>(&widget)) return box->title();
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
  if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) return edit->text();
  return QStringLiteral("<no text>");
}

// The form has no single field for the kind, so the type is left empty. It is compared only with
// Proxy values whose type is empty.
Proxy Fields(const SettingDlg& dlg) {
  return Proxy{QByteArray(), Text(dlg, "edit_ip"), Text(dlg, "edit_port"), Text(dlg, "edit_username"),
               Text(dlg, "edit_pwd")};
}

QString StoredText(N4Config* store, const char* key) {
  // The store holds GBK bytes; a missing key gives "" and so an empty QString.
  return quillon::fromGbk(QByteArray(store->GetString("proxy", key, "")));
}

// The password goes through GetProxyPassword, which unseals it with the key file. In the test with
// a refused key it reads back empty.
Proxy Read(N4Config* store) {
  return Proxy{store->GetString("proxy", "proxy_type", ""), StoredText(store, "ip"), StoredText(store, "port"),
               StoredText(store, "user_name"), CConfigManager::GetProxyPassword(store)};
}

// Field by field, so a failure names the differing field together with `where`.
void ExpectSame(const Proxy& actual, const Proxy& expected, const char* where) {
  EXPECT_EQ(actual.type, expected.type) << where;
  EXPECT_EQ(actual.ip, expected.ip) << where;
  EXPECT_EQ(actual.port, expected.port) << where;
  EXPECT_EQ(actual.user, expected.user) << where;
  EXPECT_EQ(actual.password, expected.password) << where;
}

// The dialog shown over a configuration loaded afresh from the program folder.
struct OpenDialog {
  // Showing the dialog at once makes the isVisible checks after "确定" or a close meaningful.
  OpenDialog() { dlg.show(); }
  // The very store the dialog saves into, unlike Reload, which loads the file anew.
  N4Config* store() const { return configs.GetConfig("connectinfo.ini"); }
  // Declared before dlg, so it is constructed first and destroyed last: dlg's initializer takes
  // its address.
  CConfigManager configs;
  SettingDlg dlg{nullptr, Qt::WindowFlags(), &configs};
};

class SettingDlgTest : public ::testing::Test {
 protected:
  // Each test gets its own key path inside a fresh temporary folder; TearDown removes the variable
  // so it does not leak into later tests.
  void SetUp() override { qputenv("QUILLON_KEY_FILE", KeyFile()); }
  void TearDown() override { qunsetenv("QUILLON_KEY_FILE"); }

  QByteArray KeyFile() const { return (keyDir.path() + QStringLiteral("/quillon/key")).toUtf8(); }

  // Lays out "connectinfo.ini" with `proxy`, its password sealed as the program stores it.
  void Store(const Proxy& proxy) {
    // The password line is left empty here and filled below in sealed form, exactly as the program
    // itself stores it.
    const QByteArray ini = "[proxy]\nproxy_type=" + proxy.type + "\nip=" + quillon::toGbk(proxy.ip) +
                           "\nport=" + quillon::toGbk(proxy.port) + "\nuser_name=" + quillon::toGbk(proxy.user) +
                           "\npassword=\n";
    ASSERT_TRUE(folder.write(QStringLiteral("conf/connectinfo.ini"), ini));
    // A fresh manager reads the file just written, so the seal and the save go through the
    // program's own path.
    CConfigManager configs;
    N4Config* store = configs.GetConfig("connectinfo.ini");
    ASSERT_TRUE(CConfigManager::SetProxyPassword(store, proxy.password));
    // Save answers 0 on success; it writes back the sealed password together with the other
    // fields.
    ASSERT_EQ(store->Save(CConfigManager::GetConfFilePath("connectinfo.ini").toUtf8().constData()), 0);
  }

  // What a fresh start of the program reads.
  Proxy Reload() const {
    // A new manager loads from disk, which is what a fresh start of the program would see.
    CConfigManager configs;
    return Read(configs.GetConfig("connectinfo.ini"));
  }

  QByteArray FileBytes() const {
    QFile file(folder.path(QStringLiteral("conf/connectinfo.ini")));
    // Empty when the file cannot be opened, for example when it has been replaced by a folder.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  void ExpectNoClearPassword(const QString& password) const {
    const QByteArray bytes = FileBytes();
    // Both encodings are checked, so neither a GBK nor a UTF-8 copy of the typed password may
    // appear in the file.
    EXPECT_FALSE(bytes.contains(quillon::toGbk(password))) << bytes.constData();
    EXPECT_FALSE(bytes.contains(password.toUtf8())) << bytes.constData();
  }

  // "确定" was refused: the dialog stays open with its message, nothing is changed.
  void ExpectRefused(const OpenDialog& open, const Proxy& stored, const QByteArray& fileBefore,
                     const char* where) const {
    EXPECT_TRUE(open.dlg.isVisible()) << where;
    // Any result other than Accepted counts, since the dialog is still open.
    EXPECT_NE(open.dlg.result(), QDialog::Accepted) << where;
    EXPECT_FALSE(ExpectedChild<QLabel>(open.dlg, "label_message")->text().isEmpty()) << where;
    ExpectSame(Read(open.store()), stored, where);
    EXPECT_EQ(FileBytes(), fileBefore) << where;
  }

  TestProgramFolder folder;
  QTemporaryDir keyDir;
};

TEST_F(SettingDlgTest, FormAsLaidOut) {
  CConfigManager configs;
  SettingDlg dlg(nullptr, Qt::WindowFlags(), &configs);
  EXPECT_EQ(dlg.objectName(), "syssettingdlg");
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("系统设置"));
  // The mask tests follow from this size: (0, 0) falls in the rounded corner, and (230, 136) is
  // near the middle of 460 by 273.
  EXPECT_EQ(dlg.size(), QSize(460, 273));
  EXPECT_EQ(dlg.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
  EXPECT_TRUE(dlg.isWindow());
  EXPECT_FALSE(dlg.mask().contains(QPoint(0, 0)));  // rounded corner
  EXPECT_TRUE(dlg.mask().contains(QPoint(230, 136)));

  // Parents are named by objectName, and each geometry is relative to that parent.
  const struct {
    const char* name;
    const char* className;
    const char* parent;
    QRect geometry;
    QString text;
  } widgets[] = {
      {"groupBox", "QGroupBox", "syssettingdlg", {10, 36, 431, 201}, QStringLiteral("代理")},
      {"checkBox", "QCheckBox", "groupBox", {20, 21, 72, 17}, QStringLiteral("使用代理")},
      {"label", "QLabel", "groupBox", {20, 51, 61, 16}, QStringLiteral("代理地址：")},
      {"edit_ip", "QLineEdit", "groupBox", {80, 47, 200, 20}, ""},
      {"label_2", "QLabel", "groupBox", {288, 48, 16, 20}, QStringLiteral("：")},
      {"edit_port", "QLineEdit", "groupBox", {308, 47, 100, 20}, ""},
      {"groupBox_2", "QGroupBox", "groupBox", {20, 78, 201, 115}, QStringLiteral("类型")},
      {"radio_http", "QRadioButton", "groupBox_2", {10, 20, 89, 17}, QStringLiteral("HTTP代理")},
      {"radio_socks4", "QRadioButton", "groupBox_2", {10, 50, 89, 17}, QStringLiteral("Socks4代理")},
      {"radio_socks5", "QRadioButton", "groupBox_2", {10, 80, 89, 17}, QStringLiteral("Socks5代理")},
      {"groupBox_3", "QGroupBox", "groupBox", {240, 84, 171, 110}, ""},
      {"label_3", "QLabel", "groupBox_3", {10, 10, 61, 16}, QStringLiteral("验证用户：")},
      {"label_4", "QLabel", "groupBox_3", {10, 60, 61, 16}, QStringLiteral("验证密码：")},
      {"edit_username", "QLineEdit", "groupBox_3", {10, 30, 150, 20}, ""},
      {"edit_pwd", "QLineEdit", "groupBox_3", {11, 79, 150, 20}, ""},
      {"lab_close", "QPushButton", "syssettingdlg", {427, -1, 32, 22}, ""},
      {"okButton", "QPushButton", "syssettingdlg", {293, 246, 70, 21}, QStringLiteral("确定")},
      {"cancelButton", "QPushButton", "syssettingdlg", {373, 246, 70, 21}, QStringLiteral("取消")},
  };
  for (const auto& w : widgets) {
    const QWidget* widget = ExpectedChild(dlg, w.name);
    if (!widget) continue;
    EXPECT_STREQ(widget->metaObject()->className(), w.className) << w.name;
    EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(w.parent)) << w.name;
    EXPECT_EQ(widget->geometry(), w.geometry) << w.name;
    EXPECT_EQ(ShownText(*widget), w.text) << w.name;
    if (qobject_cast<const QPushButton*>(widget)) {
      // Push buttons are fixed in size: their minimum and maximum both equal the laid-out size.
      EXPECT_EQ(widget->minimumSize(), w.geometry.size()) << w.name;
      EXPECT_EQ(widget->maximumSize(), w.geometry.size()) << w.name;
    }
  }
  EXPECT_EQ(ExpectedChild<QLineEdit>(dlg, "edit_pwd")->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(ExpectedChild<QCheckBox>(dlg, "checkBox")->isTristate());
}

// Kinds are matched exactly, so "HTTP" in capitals is not the "http" kind.
TEST_F(SettingDlgTest, EveryStoredKindLoadsFilledAndSavesBackUnchanged) {
  const struct {
    QByteArray stored;
    const char* radio;  // "" when the proxy is off
    QByteArray saved;
  } cases[] = {
      {"http", "radio_http", "http"},
      {"socks4", "radio_socks4", "socks4"},
      {"socks5", "radio_socks5", "socks5"},
      {"", "", ""},
      // Not a kind the downloads know: shown and saved as no proxy, fields kept.
      {"HTTP", "", ""},
      {"ftp", "", ""},
  };
  for (const auto& c : cases) {
    // The stored kind labels each failure; for the two cases that are off, the label is empty.
    const char* const where = c.stored.constData();
    Proxy proxy = kStored;
    proxy.type = c.stored;
    // Store rewrites the file and OpenDialog loads it afresh on every iteration, so no case sees
    // an earlier case's save.
    Store(proxy);
    OpenDialog open;
    SettingDlg& dlg = open.dlg;

    // The proxy counts as on exactly when the case names a radio to be checked.
    const bool on = *c.radio != '\0';
    EXPECT_EQ(Checked(dlg, "checkBox"), on) << where;
    EXPECT_EQ(FieldsEnabled(dlg), on ? 1 : 0) << where;
    EXPECT_EQ(CheckedRadio(dlg), QLatin1String(c.radio)) << where;
    // The address, port and login are shown even when the proxy is off or the kind is unknown.
    ExpectSame(Fields(dlg), Proxy{QByteArray(), kStored.ip, kStored.port, kStored.user, kStored.password}, where);

    Click(dlg, "okButton");
    EXPECT_EQ(dlg.result(), QDialog::Accepted) << where;
    EXPECT_FALSE(dlg.isVisible()) << where;
    proxy.type = c.saved;
    // The kind is saved as the dialog maps it, and the other fields come back unchanged.
    ExpectSame(Read(open.store()), proxy, where);
    ExpectSame(Reload(), proxy, where);
    ExpectNoClearPassword(kStored.password);
  }
}

TEST_F(SettingDlgTest, ChangedSettingsReachTheDownloadsAndTheFile) {
  Store(kStored);
  OpenDialog open;
  SettingDlg& dlg = open.dlg;
  Click(dlg, "radio_socks4");
  SetText(dlg, "edit_ip", QStringLiteral("proxy.local"));
  // The spaces around the port are trimmed before it is parsed; ReadProxyInfo below then reads it
  // as 3128.
  SetText(dlg, "edit_port", QStringLiteral(" 3128 "));
  SetText(dlg, "edit_username", QStringLiteral("李四"));
  SetText(dlg, "edit_pwd", QStringLiteral("新密码-2"));
  Click(dlg, "okButton");
  ASSERT_EQ(dlg.result(), QDialog::Accepted);

  // The store the download manager reads, as its proxy set-up reads it.
  const std::optional<ProxyInfo> proxy =
      ReadProxyInfo(open.store(), &CConfigManager::GetProxyPassword);
  ASSERT_TRUE(proxy.has_value());
  EXPECT_EQ(proxy->type, GRABKIT_PROXY_SOCKS4);
  EXPECT_EQ(proxy->ip, "proxy.local");
  EXPECT_EQ(proxy->port, 3128);
  EXPECT_EQ(proxy->username, quillon::toGbk(QStringLiteral("李四")));
  EXPECT_EQ(proxy->password, quillon::toGbk(QStringLiteral("新密码-2")));

  ExpectSame(Reload(), Proxy{"socks4", QStringLiteral("proxy.local"), QStringLiteral("3128"), QStringLiteral("李四"),
                             QStringLiteral("新密码-2")},
             "reloaded");
  ExpectNoClearPassword(QStringLiteral("新密码-2"));
  // The saved password line carries the prefix of the sealed form that Store also produces.
  EXPECT_TRUE(FileBytes().contains("password=dp1:"));
}

TEST_F(SettingDlgTest, SwitchingTheProxyOffAndOnLosesNothing) {
  Store(kStored);
  const Proxy fields{QByteArray(), kStored.ip, kStored.port, kStored.user, kStored.password};
  {
    OpenDialog open;
    SettingDlg& dlg = open.dlg;
    Click(dlg, "checkBox");
    EXPECT_EQ(FieldsEnabled(dlg), 0);
    ExpectSame(Fields(dlg), fields, "off");
    Click(dlg, "checkBox");
    EXPECT_EQ(FieldsEnabled(dlg), 1);
    // The stored kind was SOCKS5, yet switching the proxy back on checks HTTP.
    EXPECT_EQ(CheckedRadio(dlg), "radio_http");  // switching on starts from HTTP
    ExpectSame(Fields(dlg), fields, "on again");
    // Switched off again before saving, so only the kind is cleared while the other fields stay
    // stored.
    Click(dlg, "checkBox");
    Click(dlg, "okButton");
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
  }
  Proxy off = kStored;
  off.type = "";
  ExpectSame(Reload(), off, "saved off");

  OpenDialog open;
  SettingDlg& dlg = open.dlg;
  EXPECT_FALSE(Checked(dlg, "checkBox"));
  EXPECT_EQ(FieldsEnabled(dlg), 0);
  ExpectSame(Fields(dlg), fields, "reopened");
  Click(dlg, "checkBox");
  // Choosing SOCKS5 again restores exactly the state that Store first wrote.
  Click(dlg, "radio_socks5");
  Click(dlg, "okButton");
  ASSERT_EQ(dlg.result(), QDialog::Accepted);
  ExpectSame(Reload(), kStored, "saved on");
}

// Only decimal ASCII digits in the range 1 to 65535 pass, once surrounding spaces are trimmed. A
// sign, a letter, full-width digits, 0 and any overflow are all refused.
TEST_F(SettingDlgTest, APortOutsideTheRangeIsRefusedInTheDialog) {
  const struct {
    const char* typed;
    bool on;
    const char* saved;  // null: refused
  } cases[] = {
      {"8080", true, "8080"}, {"1", true, "1"},      {"65535", true, "65535"}, {" 3128 ", true, "3128"},
      {"0", true, nullptr},   {"65536", true, nullptr}, {"", true, nullptr},   {"-1", true, nullptr},
      {"+80", true, nullptr}, {"80x", true, nullptr}, {"9999999999", true, nullptr},
      {"１０８０", true, nullptr},  // full-width digits
      {"abc", false, "abc"},  // no proxy: the port is not used, and kept as typed
  };
  for (const auto& c : cases) {
    // kStoredHttp has the proxy on, so every case except "abc" validates the port.
    Store(kStoredHttp);
    const QByteArray before = FileBytes();
    OpenDialog open;
    SettingDlg& dlg = open.dlg;
    // Clicking the check box switches the proxy off, so the port is no longer checked.
    if (!c.on) Click(dlg, "checkBox");
    SetText(dlg, "edit_port", QString::fromUtf8(c.typed));
    // The address is changed as well, so a refusal must also show that this valid change was not
    // saved.
    SetText(dlg, "edit_ip", QStringLiteral("changed"));
    Click(dlg, "okButton");

    if (c.saved) {
      EXPECT_EQ(dlg.result(), QDialog::Accepted) << c.typed;
      EXPECT_EQ(StoredText(open.store(), "port"), QLatin1String(c.saved)) << c.typed;
    } else {
      // A null `saved` marks a refusal; the stored proxy and the file bytes must match those from
      // before the click.
      ExpectRefused(open, kStoredHttp, before, c.typed);
    }
  }
}

// What no download could use is refused with its word; what the chosen kind does not
// send, or a proxy that is off, is saved as typed.
TEST_F(SettingDlgTest, AProxyNoDownloadCouldUseIsRefusedInTheDialog) {
  // 256 bytes is one byte over the SOCKS5 limit of 255.
  const QString longName(256, QLatin1Char('u'));
  // Each of these characters takes two bytes in GBK, so 128 of them make 256 bytes, one over the
  // limit.
  const QString widest(128, QChar(0x5bc6));  // 128 characters, 256 GBK bytes
  const QString empty = QStringLiteral("代理地址不能为空");
  const QString blank = QStringLiteral("代理地址不能含有空格");
  const QString user = QStringLiteral("Socks5代理的验证用户不能超过255字节");
  const QString password = QStringLiteral("Socks5代理的验证密码不能超过255字节");
  const struct {
    const char* where;
    const char* radio;  // null: the proxy switched off
    QString ip, user, password;
    QString refused;  // the word shown; empty when saved
    QString savedIp;
  } cases[] = {
      {"empty address", "radio_http", "", "u", "p", empty, ""},
      {"blank address", "radio_socks5", "   ", "u", "p", empty, ""},
      {"space inside", "radio_http", "127.0. 0.1", "u", "p", blank, ""},
      {"tab inside", "radio_socks4", " proxy\tlocal ", "u", "p", blank, ""},
      {"long user", "radio_socks5", "127.0.0.1", longName, "p", user, ""},
      {"user wide in GBK", "radio_socks5", "127.0.0.1", widest, "p", user, ""},
      {"long password", "radio_socks5", "127.0.0.1", "u", QString(300, QLatin1Char('p')), password, ""},
      {"password wide in GBK", "radio_socks5", "127.0.0.1", "u", widest, password, ""},

      {"spaces around", "radio_http", "  127.0.0.1  ", "u", "p", "", "127.0.0.1"},
      {"longest SOCKS5 login", "radio_socks5", "\t127.0.0.1", QString(255, QLatin1Char('u')),
       widest.left(127) + QLatin1Char('p'), "", "127.0.0.1"},
      // Sent only with a user name.
      {"password without user", "radio_socks5", "127.0.0.1", "", longName, "", "127.0.0.1"},
      // HTTP sends them in Base64 with no bound; SOCKS4 sends neither.
      {"long HTTP login", "radio_http", "127.0.0.1", longName, longName, "", "127.0.0.1"},
      {"long SOCKS4 login", "radio_socks4", "127.0.0.1", longName, longName, "", "127.0.0.1"},
      {"off, empty address", nullptr, "", longName, longName, "", ""},
      {"off, space inside", nullptr, "a b", "u", "p", "", "a b"},
  };
  for (const auto& c : cases) {
    Store(kStoredHttp);
    const QByteArray before = FileBytes();
    OpenDialog open;
    SettingDlg& dlg = open.dlg;
    if (c.radio) {
      // Clicking a radio keeps the proxy on and sets its kind.
      Click(dlg, c.radio);
    } else {
      // A null radio means the check box is clicked to turn off the proxy, which kStoredHttp has
      // on.
      Click(dlg, "checkBox");
    }
    SetText(dlg, "edit_ip", c.ip);
    SetText(dlg, "edit_username", c.user);
    SetText(dlg, "edit_pwd", c.password);
    Click(dlg, "okButton");

    if (!c.refused.isEmpty()) {
      ExpectRefused(open, kStoredHttp, before, c.where);
      // The message text must be the case's own word, not just any text.
      EXPECT_EQ(ExpectedChild<QLabel>(dlg, "label_message")->text(), c.refused) << c.where;
      continue;
    }
    EXPECT_EQ(dlg.result(), QDialog::Accepted) << c.where;
    const Proxy saved = Reload();
    // Where an address is saved, it is stored trimmed, while user and password are stored exactly
    // as typed.
    EXPECT_EQ(saved.ip, c.savedIp) << c.where;
    EXPECT_EQ(saved.user, c.user) << c.where;
    EXPECT_EQ(saved.password, c.password) << c.where;
  }
}

TEST_F(SettingDlgTest, CancelCloseAndEscapeSaveNothing) {
  const struct {
    const char* how;
    // Each of these ways must reject the dialog. The edits made before it, to the address, the
    // password and the check box, would all show in the file if anything were saved.
    void (*close)(SettingDlg&);
  } ways[] = {
      {"cancel", [](SettingDlg& dlg) { Click(dlg, "cancelButton"); }},
      {"close button", [](SettingDlg& dlg) { Click(dlg, "lab_close"); }},
      {"escape", [](SettingDlg& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); }},
      {"escape on the check box",
       [](SettingDlg& dlg) {
         // The dialog must be the active window for setFocus to hold, so the Escape key goes to
         // the check box.
         QApplication::setActiveWindow(&dlg);
         QWidget* field = ExpectedChild(dlg, "checkBox");
         field->setFocus();
         QTest::keyClick(field, Qt::Key_Escape);
       }},
  };
  for (const auto& way : ways) {
    Store(kStored);
    const QByteArray before = FileBytes();
    OpenDialog open;
    SettingDlg& dlg = open.dlg;
    SetText(dlg, "edit_ip", QStringLiteral("changed"));
    SetText(dlg, "edit_pwd", QStringLiteral("changed"));
    Click(dlg, "checkBox");
    way.close(dlg);

    EXPECT_FALSE(dlg.isVisible()) << way.how;
    EXPECT_EQ(dlg.result(), QDialog::Rejected) << way.how;
    ExpectSame(Read(open.store()), kStored, way.how);
    EXPECT_EQ(FileBytes(), before) << way.how;
  }
}

// Return in a field is "确定", through the same checks; it never closes the dialog
// without saving (the close button comes first among the dialog's buttons).
TEST_F(SettingDlgTest, ReturnInAFieldSavesAsOkDoes) {
  // 99999 is over 65535 and "31x8" is not a number, so those cases must be refused just as "确定"
  // refuses them.
  const struct {
    const char* field;  // where Return is pressed
    const char* port;   // typed
    bool saved;
  } cases[] = {
      {"edit_ip", "3128", true},       {"edit_port", "3128", true}, {"edit_username", "3128", true},
      {"edit_pwd", "3128", true},      {"checkBox", "3128", true},  {"edit_pwd", "99999", false},
      {"edit_port", "31x8", false},
  };
  for (const auto& c : cases) {
    const std::string where = std::string(c.field) + " port " + c.port;
    Store(kStored);
    const QByteArray before = FileBytes();
    OpenDialog open;
    SettingDlg& dlg = open.dlg;
    // The window must be active before setFocus takes effect and keyClicks types into the field.
    QApplication::setActiveWindow(&dlg);
    const auto type = [&](const char* name, const char* text) {
      auto* edit = ExpectedChild<QLineEdit>(dlg, name);
      edit->setFocus();
      // Cleared first, so the typed text replaces what was loaded from the store.
      edit->clear();
      QTest::keyClicks(edit, QString::fromLatin1(text));
    };
    // Switches the kind from the stored SOCKS5 to HTTP, which the expected Proxy below checks.
    Click(dlg, "radio_http");
    type("edit_ip", "proxy.local");
    type("edit_port", c.port);
    type("edit_username", "li4");
    type("edit_pwd", "s3cret-pw");
    QWidget* field = ExpectedChild(dlg, c.field);
    field->setFocus();
    // Return is sent to the focused widget, which can be a line edit or the check box.
    QTest::keyClick(field, Qt::Key_Return);

    if (!c.saved) {
      ExpectRefused(open, kStored, before, where.c_str());
      continue;
    }
    EXPECT_EQ(dlg.result(), QDialog::Accepted) << where;
    EXPECT_FALSE(dlg.isVisible()) << where;
    ExpectSame(Reload(),
               Proxy{"http", QStringLiteral("proxy.local"), QStringLiteral("3128"), QStringLiteral("li4"),
                     QStringLiteral("s3cret-pw")},
               where.c_str());
    ExpectNoClearPassword(QStringLiteral("s3cret-pw"));
    EXPECT_TRUE(FileBytes().contains("password=dp1:")) << where;
  }
}

TEST_F(SettingDlgTest, AClearPasswordFromBeforeIsShownAndWrittenBackSealed) {
  // A password stored in the clear, with no seal.
  ASSERT_TRUE(folder.write(QStringLiteral("conf/connectinfo.ini"),
                           "[proxy]\nproxy_type=http\nip=127.0.0.1\nport=3128\nuser_name=bob\npassword=old-clear\n"));
  OpenDialog open;
  SettingDlg& dlg = open.dlg;
  // It is shown as it stands in the file.
  EXPECT_EQ(Text(dlg, "edit_pwd"), "old-clear");
  Click(dlg, "okButton");
  ASSERT_EQ(dlg.result(), QDialog::Accepted);
  // After "确定" it is written back sealed, and a fresh load unseals it to the same text.
  ExpectNoClearPassword(QStringLiteral("old-clear"));
  EXPECT_EQ(Reload().password, "old-clear");
}

// The file holds GBK: a character it cannot hold would be stored as '?'.
TEST_F(SettingDlgTest, TextThatGbkCannotHoldIsRefusedInTheDialog) {
  const struct {
    const char* field;
    const char* typed;
    bool saved;
  } cases[] = {
      {"edit_pwd", "Passwörd", false}, {"edit_pwd", "naïve1", false}, {"edit_username", "user🙂", false},
      {"edit_ip", "prøxy.example", false}, {"edit_pwd", "密码-ÄÖ", false}, {"edit_pwd", "中文密码", true},
      {"edit_username", "李四", true},
  };
  for (const auto& c : cases) {
    // Each case starts from kStored, so only the typed field differs from it.
    Store(kStored);
    const QByteArray before = FileBytes();
    OpenDialog open;
    SettingDlg& dlg = open.dlg;
    SetText(dlg, c.field, QString::fromUtf8(c.typed));
    Click(dlg, "okButton");
    if (c.saved) {
      EXPECT_EQ(dlg.result(), QDialog::Accepted) << c.typed;
    } else {
      ExpectRefused(open, kStored, before, c.typed);
    }
  }
  // What was accepted reads back as typed.
  EXPECT_EQ(Reload().user, QStringLiteral("李四"));
}

TEST_F(SettingDlgTest, APasswordThatCannotBeSealedChangesNothing) {
  Store(kStored);
  // Store has already written the key through sealing. Mode 0644 lets others read it, so the key
  // is refused.
  ASSERT_EQ(::chmod(KeyFile().constData(), 0644), 0);  // a key others can read is refused
  const QByteArray before = FileBytes();
  OpenDialog open;
  SettingDlg& dlg = open.dlg;
  SetText(dlg, "edit_ip", QStringLiteral("changed"));
  SetText(dlg, "edit_pwd", QStringLiteral("new-secret"));
  Click(dlg, "okButton");

  Proxy unreadable = kStored;
  // With the key refused, reading the password from the store also gives an empty text.
  unreadable.password.clear();  // the key is refused for reading too
  ExpectRefused(open, unreadable, before, "unsealable");
  ExpectNoClearPassword(QStringLiteral("new-secret"));
}

TEST_F(SettingDlgTest, AFileThatCannotBeWrittenChangesNothing) {
  Store(kStored);
  OpenDialog open;
  SettingDlg& dlg = open.dlg;
  // The file is replaced by a folder, so the save's rename onto it fails.
  const QString path = folder.path(QStringLiteral("conf/connectinfo.ini"));
  ASSERT_TRUE(QFile::remove(path));
  // With a folder in the file's place, FileBytes reads nothing, which is why an empty QByteArray
  // stands for the file before.
  ASSERT_TRUE(QDir().mkdir(path));
  Click(dlg, "radio_http");
  SetText(dlg, "edit_ip", QStringLiteral("changed"));
  SetText(dlg, "edit_pwd", QStringLiteral("new-secret"));
  Click(dlg, "okButton");

  ExpectRefused(open, kStored, QByteArray(), "unwritable");
  ASSERT_TRUE(QDir().rmdir(path));
  // The dialog kept its form after the refusal, so clicking again saves those same edits.
  Click(dlg, "okButton");  // the same form saves once the file can be written
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  ExpectSame(Reload(), Proxy{"http", QStringLiteral("changed"), kStored.port, kStored.user,
                             QStringLiteral("new-secret")},
             "written later");
}

TEST_F(SettingDlgTest, DragsByItsOwnClientArea) {
  CConfigManager configs;
  SettingDlg dlg(nullptr, Qt::WindowFlags(), &configs);
  dlg.move(100, 100);
  dlg.show();
  const QPoint start = dlg.frameGeometry().topLeft();
  // A point inside the dialog's client area, not on any child.
  const QPoint inside(200, 20);
  // The global position is the start of the frame plus the local point; the events go straight to
  // the dialog, with no real mouse.
  QMouseEvent press(QEvent::MouseButtonPress, inside, start + inside, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&dlg, &press);
  QMouseEvent move(QEvent::MouseMove, inside + QPoint(30, 40), start + inside + QPoint(30, 40), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&dlg, &move);
  // Moving the mouse by 30, 40 with the left button held moves the frame by the same offset.
  EXPECT_EQ(dlg.frameGeometry().topLeft(), start + QPoint(30, 40));
}

}  // namespace
