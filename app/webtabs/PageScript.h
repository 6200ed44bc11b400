// Script calls from the program into a tab's page. Every argument goes inside single
// quotes as a JavaScript string literal, so the page function receives exactly the
// text the program built, whatever characters it holds.
#pragma once

#include <QString>
#include <QStringList>

// `text` escaped for the inside of a single-quoted JavaScript string literal:
// backslash, single quote, CR, LF, U+2028 and U+2029 (the characters that would end
// the literal or the line) as escapes; everything else as it stands.
QString JsStringLiteralBody(const QString& text);

// "function('argument')" with the argument escaped as above, e.g. "iframeclick('3')".
QString PageFunctionCall(const QString& function, const QString& argument);
// The same with several arguments, each quoted and escaped, separated by commas.
QString PageFunctionCall(const QString& function, const QStringList& arguments);
