/*
 * Routes the dialog's three mouse handlers to one WindowDrag, passing the dialog as both window
 * and hit area.
 */
#include "app/DraggedDialog.h"

#include <QMouseEvent>

void DraggedDialog::mousePressEvent(QMouseEvent* event) {
  drag_.Press(*this, *this, *event);
  event->accept();
}

void DraggedDialog::mouseMoveEvent(QMouseEvent* event) {
  if (drag_.Move(*this, *event)) event->accept();
}

void DraggedDialog::mouseReleaseEvent(QMouseEvent*) { drag_.Release(); }
