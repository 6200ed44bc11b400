// Handing a bridge object to page script safely: the page never holds the QObject
// itself, only a frozen plain script object of forwarding functions, so the members
// every Qt object has (deleteLater, destroyed, objectName) stay out of its reach.
// GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

class QObject;
class QWebFrame;
struct QMetaObject;

// The public slots and signals `meta` declares itself (none of its bases'), by
// name, in declaration order.
QStringList PageCallableNames(const QMetaObject& meta);

// Gives the document just loaded into `frame` (its window object freshly cleared,
// none of its script run yet) the script object `name` whose functions call
// `bridge`'s PageCallableNames by name. Nothing for a null frame or bridge.
void InstallPageObject(QWebFrame* frame, QObject* bridge, const QString& name);
