// What the tab pages' bridge (LXJsToCpp) owes page script, read from the main
// window itself: every public slot and signal of Mainwin's own meta-object, less the
// one that carries a notice pointer from the server link (OnReceiveAutopushMsg),
// which page script could only forge. A slot added to the window and forgotten in
// the bridge shows here.
#pragma once

#include "app/Mainwin.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>

// The signatures ("OpenQuillon(bool)") of `meta`'s own public slots and signals.
inline QSet<QString> PublicSlotAndSignalSignatures(const QMetaObject& meta) {
  QSet<QString> signatures;
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
    const QMetaMethod method = meta.method(i);
    if (method.access() != QMetaMethod::Public) continue;
    if (method.methodType() != QMetaMethod::Signal && method.methodType() != QMetaMethod::Slot) continue;
    signatures.insert(QString::fromLatin1(method.methodSignature()));
  }
  return signatures;
}

// The window's members that page script must not reach.
inline const QStringList kWindowMembersNotForPages = {QStringLiteral("OnReceiveAutopushMsg(CommonNotice*)")};

inline QSet<QString> WindowBridgeSignatures() {
  QSet<QString> signatures = PublicSlotAndSignalSignatures(Mainwin::staticMetaObject);
  for (const QString& excluded : kWindowMembersNotForPages) signatures.remove(excluded);
  return signatures;
}

// The names page script calls, sorted (overloads share a name).
inline QStringList WindowBridgeNames() {
  QSet<QString> names;
  for (const QString& signature : WindowBridgeSignatures()) names.insert(signature.section(QLatin1Char('('), 0, 0));
  QStringList sorted(names.begin(), names.end());
  sorted.sort();
  return sorted;
}
