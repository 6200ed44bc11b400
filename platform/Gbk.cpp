/*
 * Converts between QString and GBK bytes through a single codec that is looked up once. A test
 * switch can make the codec behave as missing, and then both directions return empty results.
 */
#include "platform/Gbk.h"

#include <QTextCodec>

#include <atomic>

namespace quillon {

namespace {

std::atomic<bool> codecMissing{false};

// Null when Qt has no GBK codec.
QTextCodec* gbk() {
  static QTextCodec* const codec = QTextCodec::codecForName("GBK");
  // The switch is read on every call, so it takes effect at once, while the lookup runs only once.
  return codecMissing.load(std::memory_order_relaxed) ? nullptr : codec;
}

}  // namespace

QString fromGbk(const QByteArray& bytes) {
  QTextCodec* const codec = gbk();
  return codec ? codec->toUnicode(bytes) : QString();
}

QByteArray toGbk(const QString& text) {
  QTextCodec* const codec = gbk();
  return codec ? codec->fromUnicode(text) : QByteArray();
}

void setGbkCodecMissing(bool missing) { codecMissing.store(missing, std::memory_order_relaxed); }

// A character that GBK cannot hold comes back changed after the round trip.
bool holdsInGbk(const QString& text) { return fromGbk(toGbk(text)) == text; }

}  // namespace quillon
