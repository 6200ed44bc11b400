// 8-bit text that crosses a boundary (configuration, registry, command line, page
// arguments) is GBK; these convert it at that boundary. Without a GBK codec every
// conversion answers the empty text (so the command line selects no start mode).
// Safe from any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace quillon {

QString fromGbk(const QByteArray& bytes);
QByteArray toGbk(const QString& text);

// Whether GBK holds every character of `text` (toGbk writes '?' for one it cannot).
bool holdsInGbk(const QString& text);

// For tests: behave as if Qt had no GBK codec (true), or as it is (false).
void setGbkCodecMissing(bool missing);

}  // namespace quillon
