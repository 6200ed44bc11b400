#include "app/SettingDlg.h"
#include "ui_SettingDlg.h"

#include "app/CConfigManager.h"
#include "n4sdk/n4config.h"
#include "platform/Gbk.h"
#include "platform/Log.h"
#include "platform/window/WindowRoutines.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

constexpr int kCornerSize = 6;
// What one length byte of the SOCKS5 login carries.
constexpr int kMaxSocks5CredentialBytes = 255;
const char kSection[] = "proxy";
const QString kConnectInfo = QStringLiteral("connectinfo.ini");
const char* const kProxyKeys[] = {"proxy_type", "ip", "port", "user_name", "password"};

QString StoredText(N4Config* store, const char* key) {
  return quillon::fromGbk(QByteArray(store->GetString(kSection, key, "")));
}

bool SetText(N4Config* store, const char* key, const QString& value) {
  return store->SetString(kSection, key, quillon::toGbk(value).constData()) == 0;
}

// The proxy keys as stored, to put back when a save fails half way.
std::vector<QByteArray> StoredKeys(N4Config* store) {
  std::vector<QByteArray> values;
  for (const char* key : kProxyKeys) values.emplace_back(store->GetString(kSection, key, ""));
  return values;
}

void RestoreKeys(N4Config* store, const std::vector<QByteArray>& values) {
  for (size_t i = 0; i < values.size(); ++i) store->SetString(kSection, kProxyKeys[i], values[i].constData());
}

// A whole decimal number from 1 to 65535, blanks around allowed.
bool IsProxyPort(const QString& text) {
  const QString digits = text.trimmed();
  if (digits.isEmpty() || digits.size() > 5) return false;
  for (const QChar c : digits) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  const int port = digits.toInt();
  return port >= 1 && port <= 65535;
}

}  // namespace

SettingDlg::SettingDlg(QWidget* parent, Qt::WindowFlags flags, CConfigManager* configs)
    : DraggedDialog(parent, flags), ui_(std::make_unique<Ui::syssettingdlg>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::FramelessWindowHint);
  SetRoundRegion(this, kCornerSize);
  if (!configs) configs = CConfigManager::GetInstance();
  connectInfo_ = configs->GetConfig(kConnectInfo);

  connect(ui_->lab_close, &QPushButton::clicked, this, &SettingDlg::closeWindow);
  connect(ui_->radio_http, &QRadioButton::clicked, this, &SettingDlg::OnClickRadioHttp);
  connect(ui_->radio_socks4, &QRadioButton::clicked, this, &SettingDlg::OnClickRadioSocks4);
  connect(ui_->radio_socks5, &QRadioButton::clicked, this, &SettingDlg::OnClickRadioSocks5);
  connect(ui_->checkBox, &QCheckBox::clicked, this, &SettingDlg::OnClickCheckBox);
  // "确定" closes only once the settings are saved, so a refused one stays open.
  connect(ui_->okButton, &QPushButton::clicked, this, &SettingDlg::OnClickokButton);
  LoadProxySetting();
}

SettingDlg::~SettingDlg() = default;

void SettingDlg::LoadProxySetting() {
  if (!connectInfo_) return;
  // Every field is filled whatever the kind: saving with the box unchecked writes
  // the fields back, and must not wipe a proxy that is only switched off.
  ui_->edit_ip->setText(StoredText(connectInfo_, "ip"));
  ui_->edit_port->setText(StoredText(connectInfo_, "port"));
  ui_->edit_username->setText(StoredText(connectInfo_, "user_name"));
  ui_->edit_pwd->setText(CConfigManager::GetProxyPassword(connectInfo_));

  QRadioButton* const radio = RadioOfType(QByteArray(connectInfo_->GetString(kSection, "proxy_type", "")));
  ui_->checkBox->setChecked(radio != nullptr);
  SetProxyFieldsEnabled(radio != nullptr);
  if (radio) radio->setChecked(true);
}

QRadioButton* SettingDlg::RadioOfType(const QByteArray& type) const {
  if (type == "http") return ui_->radio_http;
  if (type == "socks4") return ui_->radio_socks4;
  if (type == "socks5") return ui_->radio_socks5;
  return nullptr;
}

QByteArray SettingDlg::CheckedType() const {
  if (ui_->radio_http->isChecked()) return "http";
  if (ui_->radio_socks4->isChecked()) return "socks4";
  if (ui_->radio_socks5->isChecked()) return "socks5";
  return QByteArray();
}

void SettingDlg::SetProxyFieldsEnabled(bool enabled) {
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->edit_ip, ui_->edit_port, ui_->radio_http,
                                                        ui_->radio_socks4, ui_->radio_socks5, ui_->edit_username,
                                                        ui_->edit_pwd}) {
    widget->setEnabled(enabled);
  }
}

void SettingDlg::SelectProxyType(QRadioButton* radio) {
  // The three share a parent, so checking one unchecks the others.
  radio->setChecked(true);
  ui_->edit_username->setEnabled(true);
  ui_->edit_pwd->setEnabled(true);
}

void SettingDlg::closeWindow() { close(); }

void SettingDlg::OnClickRadioHttp() { SelectProxyType(ui_->radio_http); }

void SettingDlg::OnClickRadioSocks4() { SelectProxyType(ui_->radio_socks4); }

void SettingDlg::OnClickRadioSocks5() { SelectProxyType(ui_->radio_socks5); }

void SettingDlg::OnClickCheckBox() {
  const bool on = ui_->checkBox->isChecked();
  SetProxyFieldsEnabled(on);
  // Switching the proxy on starts from HTTP, whatever was selected before.
  if (on) ui_->radio_http->setChecked(true);
}

void SettingDlg::OnClickokButton() {
  if (const std::optional<Refusal> refusal = CheckForm()) {
    ui_->label_message->setText(refusal->message);
    refusal->field->setFocus();
    return;
  }
  const QString refused = SaveProxySetting();
  if (!refused.isEmpty()) {
    ui_->label_message->setText(refused);
    return;
  }
  ui_->label_message->clear();
  accept();
}

std::optional<SettingDlg::Refusal> SettingDlg::CheckForm() const {
  // Each refusal is a proxy no download could use: its race would only time out.
  if (ui_->checkBox->isChecked()) {
    const QString host = ui_->edit_ip->text().trimmed();
    if (host.isEmpty()) return Refusal{QStringLiteral("代理地址不能为空"), ui_->edit_ip};
    if (std::any_of(host.begin(), host.end(), [](QChar c) { return c.isSpace(); })) {
      return Refusal{QStringLiteral("代理地址不能含有空格"), ui_->edit_ip};
    }
    if (!IsProxyPort(ui_->edit_port->text())) {
      return Refusal{QStringLiteral("代理端口须为1到65535之间的整数"), ui_->edit_port};
    }
  }
  // The store holds GBK: a character it cannot hold would be saved as '?', and a
  // password so changed fails every login through the proxy without a word.
  for (QLineEdit* field : {ui_->edit_ip, ui_->edit_port, ui_->edit_username, ui_->edit_pwd}) {
    if (!quillon::holdsInGbk(field->text())) return Refusal{QStringLiteral("代理设置含有无法保存的字符"), field};
  }
  // SOCKS5 sends the GBK bytes of each behind one length byte, the password only
  // with a user name. SOCKS4 sends neither, and HTTP sets no bound.
  if (ui_->checkBox->isChecked() && ui_->radio_socks5->isChecked()) {
    const QByteArray user = quillon::toGbk(ui_->edit_username->text());
    if (user.size() > kMaxSocks5CredentialBytes) {
      return Refusal{QStringLiteral("Socks5代理的验证用户不能超过255字节"), ui_->edit_username};
    }
    if (!user.isEmpty() && quillon::toGbk(ui_->edit_pwd->text()).size() > kMaxSocks5CredentialBytes) {
      return Refusal{QStringLiteral("Socks5代理的验证密码不能超过255字节"), ui_->edit_pwd};
    }
  }
  return std::nullopt;
}

QString SettingDlg::SaveProxySetting() {
  if (!connectInfo_) return QStringLiteral("代理设置无法保存");
  // The downloads read the store, so a refused save must leave it as it was.
  const std::vector<QByteArray> before = StoredKeys(connectInfo_);
  // The password first: when it cannot be sealed, nothing is changed.
  if (!CConfigManager::SetProxyPassword(connectInfo_, ui_->edit_pwd->text())) {
    return QStringLiteral("代理密码无法加密保存, 设置未保存");
  }
  bool stored = true;
  if (!ui_->checkBox->isChecked()) {
    stored = connectInfo_->SetString(kSection, "proxy_type", "") == 0;
  } else if (const QByteArray type = CheckedType(); !type.isEmpty()) {
    stored = connectInfo_->SetString(kSection, "proxy_type", type.constData()) == 0;
  }
  stored = SetText(connectInfo_, "ip", ui_->edit_ip->text().trimmed()) && stored;
  stored = SetText(connectInfo_, "port", ui_->edit_port->text().trimmed()) && stored;
  stored = SetText(connectInfo_, "user_name", ui_->edit_username->text()) && stored;

  const QString path = CConfigManager::GetConfFilePath(kConnectInfo);
  if (!stored || connectInfo_->Save(path.toUtf8().constData()) != 0) {
    RestoreKeys(connectInfo_, before);
    QLOG_INFO(QStringLiteral("[Quillon自身相关]代理设置保存失败: %1").arg(path));
    return QStringLiteral("代理设置无法保存到文件");
  }
  return QString();
}
