// A frameless dialog dragged by its whole client area (the WindowDrag pattern with
// the dialog itself as the hit area). The program's small boxes derive from it
// instead of each repeating the three mouse handlers. GUI thread only.
#pragma once

#include "app/WindowDrag.h"

#include <QDialog>

class QMouseEvent;

class DraggedDialog : public QDialog {
 public:
  using QDialog::QDialog;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  WindowDrag drag_;
};
