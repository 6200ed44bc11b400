#include "app/webtabs/PageScript.h"

QString JsStringLiteralBody(const QString& text) {
  QString out;
  out.reserve(text.size() + 8);
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '\\': out += QLatin1String("\\\\"); break;
      case '\'': out += QLatin1String("\\'"); break;
      case '\r': out += QLatin1String("\\r"); break;
      case '\n': out += QLatin1String("\\n"); break;
      case 0x2028: out += QLatin1String("\\u2028"); break;
      case 0x2029: out += QLatin1String("\\u2029"); break;
      default: out += c;
    }
  }
  return out;
}

QString PageFunctionCall(const QString& function, const QString& argument) {
  return function + QLatin1String("('") + JsStringLiteralBody(argument) + QLatin1String("')");
}
