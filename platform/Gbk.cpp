#include "platform/Gbk.h"

#include <QTextCodec>

namespace quillon {

namespace {
QTextCodec* gbk() {
  static QTextCodec* const codec = QTextCodec::codecForName("GBK");
  return codec;
}
}  // namespace

QString fromGbk(const QByteArray& bytes) { return gbk()->toUnicode(bytes); }

QByteArray toGbk(const QString& text) { return gbk()->fromUnicode(text); }

}  // namespace quillon
