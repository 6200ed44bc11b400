// The modal "系统设置" dialog: whether downloads go through a proxy, its kind (HTTP,
// SOCKS4, SOCKS5), host, port, user name and password, kept in [proxy] of
// "connectinfo.ini" (keys "proxy_type", "ip", "port", "user_name", "password").
//
// Opening fills every field from the store, whatever the stored kind: an empty or
// unknown "proxy_type" leaves the box unchecked and the fields disabled but filled, so
// a save with the box unchecked writes back what was there. "确定" saves and closes;
// with the box checked it refuses an empty address or one with blanks inside (blanks
// around it are dropped), a port that is not a number from 1 to 65535, and for SOCKS5
// a user name or password longer than the 255 bytes it carries; it also stays open
// when the password cannot be sealed or the file cannot be written, each with a
// message in the dialog and the store and the file unchanged. The password is
// read and written only through the configuration manager's GetProxyPassword /
// SetProxyPassword. Return in a field is "确定" (the close button, which comes first,
// takes neither the focus nor the default); "取消", the close button and Escape save
// nothing. GUI thread only.
#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "app/DraggedDialog.h"

class CConfigManager;
class N4Config;
class QLineEdit;
class QRadioButton;

namespace Ui {
class syssettingdlg;
}

class SettingDlg : public DraggedDialog {
  Q_OBJECT

 public:
  // Frameless with the rounded region; loads the settings. `configs` is the
  // program's manager when null.
  explicit SettingDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(),
                      CConfigManager* configs = nullptr);
  ~SettingDlg() override;

 private slots:
  void closeWindow();
  void OnClickRadioHttp();
  void OnClickRadioSocks4();
  void OnClickRadioSocks5();
  void OnClickCheckBox();
  void OnClickokButton();

 private:
  struct Refusal {
    QString message;
    QLineEdit* field;  // where the user mends it
  };

  void LoadProxySetting();
  // Why the form cannot be saved as it stands, if it cannot.
  std::optional<Refusal> CheckForm() const;
  // Writes the form to the store and saves the file; the message to show, or ""
  // when saved.
  QString SaveProxySetting();
  // The seven widgets that only count with a proxy: host, port, kinds, user, password.
  void SetProxyFieldsEnabled(bool enabled);
  void SelectProxyType(QRadioButton* radio);
  QRadioButton* RadioOfType(const QByteArray& type) const;
  QByteArray CheckedType() const;  // "" when no kind is selected

  std::unique_ptr<Ui::syssettingdlg> ui_;
  N4Config* connectInfo_ = nullptr;  // the manager's store; not owned
};
