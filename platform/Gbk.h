// 8-bit text that crosses a boundary (configuration, registry, command line, page
// arguments) is GBK; these convert it at that boundary. Safe from any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace quillon {

QString fromGbk(const QByteArray& bytes);
QByteArray toGbk(const QString& text);

}  // namespace quillon
