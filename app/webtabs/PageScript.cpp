/*
 * Builds script call text: JsStringLiteralBody escapes one value, and PageFunctionCall wraps each
 * escaped value in single quotes and joins them inside "function(...)".
 */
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
  return PageFunctionCall(function, QStringList{argument});
}

QString PageFunctionCall(const QString& function, const QStringList& arguments) {
  QStringList quoted;
  // E.g. function "f" with arguments "a'b" and "c" gives f('a\'b','c'); an empty list gives "f()".
  for (const QString& argument : arguments) quoted << QLatin1Char('\'') + JsStringLiteralBody(argument) + QLatin1Char('\'');
  return function + QLatin1Char('(') + quoted.join(QLatin1Char(',')) + QLatin1Char(')');
}
