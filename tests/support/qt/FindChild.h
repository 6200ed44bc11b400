// A widget of a form found by its object name, as the tests reach into forms.
#pragma once

#include <QLatin1String>
#include <QObject>
#include <QWidget>

// The descendant of `parent` of type T with that object name; null when none.
template <typename T = QWidget>
T* Child(const QObject& parent, const char* name) {
  return parent.findChild<T*>(QLatin1String(name));
}
