// LxMsgBoxDlg: the update-reminder box. It tells the user that a new version of the
// program is out; "升级" starts the command it was given (the updater) and, once
// that has started, ends the program through the main window; "知道了" and the
// close button only hide it. Frameless with rounded corners, dragged by its client
// area, shown without being modal. The download manager's update prompt makes one
// and keeps it. GUI thread.
#pragma once

#include "app/DraggedDialog.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class Mainwin;
namespace quillon {
class Launcher;
}
namespace Ui {
class UpdateRemind;
}

class LxMsgBoxDlg : public DraggedDialog {
  Q_OBJECT

 public:
  // Builds the form "UpdateRemind" (its object name only when it has none yet),
  // keeps only the frameless flag and shapes the rounded region. `launcher` runs
  // the command.
  explicit LxMsgBoxDlg(std::shared_ptr<quillon::Launcher> launcher, QWidget* parent = nullptr,
                       Qt::WindowFlags flags = Qt::WindowFlags());
  ~LxMsgBoxDlg() override;

  // What "升级" does: start `file` with `parameters`, each one argument, then quit
  // through `mainWindow` when one is given. Replaces the earlier command.
  void SetCommand(const QString& file, const QStringList& parameters, Mainwin* mainWindow);
  // Shows the box, not modal.
  void ShowMsgBox();

 public slots:
  void closeWindow1();
  void OnClickokButton();

 private:
  std::unique_ptr<Ui::UpdateRemind> ui_;
  std::shared_ptr<quillon::Launcher> launcher_;
  QString file_;
  QStringList parameters_;
  QPointer<Mainwin> mainWindow_;
};
