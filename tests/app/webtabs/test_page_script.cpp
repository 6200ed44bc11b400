/*
 * Tests JsStringLiteralBody, which escapes text for use inside a single-quoted script string, and
 * PageFunctionCall, which wraps that escaped body as a one-argument call. One shared case table
 * drives both a plain string comparison and a round trip through a real QWebPage script engine.
 */
#include "app/webtabs/PageScript.h"

#include <QWebFrame>
#include <QWebPage>

#include <gtest/gtest.h>

#include "QStringPrinter.h"

namespace {

struct Case {
  const char* name;
  QString text;
  QString body;  // the escaped literal body
};

QString U(const char16_t* text) { return QString::fromUtf16(text); }

// Per the cases, only single quotes, backslashes, CR, LF and U+2028/U+2029 are escaped; double
// quotes, a closing script tag, %1-style placeholders and non-ASCII or surrogate-pair characters
// pass through unchanged, and a null QString gives an empty body.
const Case kCases[] = {
    {"empty", QString(), QString()},
    {"plain", QStringLiteral("{}"), QStringLiteral("{}")},
    {"software text", U(u"{Func1003:[{date:\"2024年01月05日\",size:\"12MB\"}]}"),
     U(u"{Func1003:[{date:\"2024年01月05日\",size:\"12MB\"}]}")},
    {"single quote", QStringLiteral("it's"), QStringLiteral("it\\'s")},
    {"backslash", QStringLiteral("C:\\soft\\"), QStringLiteral("C:\\\\soft\\\\")},
    {"backslash before quote", QStringLiteral("\\'"), QStringLiteral("\\\\\\'")},
    {"line breaks", QStringLiteral("a\r\nb\nc\rd"), QStringLiteral("a\\r\\nb\\nc\\rd")},
    {"unicode line separators", U(u"a\u2028b\u2029c"), QStringLiteral("a\\u2028b\\u2029c")},
    {"closing call", QStringLiteral("x');alert('y"), QStringLiteral("x\\');alert(\\'y")},
    {"placeholders kept", QStringLiteral("%1 %2"), QStringLiteral("%1 %2")},
    {"double quote and tag", QStringLiteral("\"</script>\""), QStringLiteral("\"</script>\"")},
    {"outside the BMP", U(u"\U0001F600"), U(u"\U0001F600")},
};

TEST(PageScript, EscapesWhatWouldEndTheLiteralOrTheLine) {
  for (const Case& c : kCases) {
    EXPECT_EQ(JsStringLiteralBody(c.text), c.body) << c.name;
    EXPECT_EQ(PageFunctionCall(QStringLiteral("setvalstr"), c.text), "setvalstr('" + c.body + "')") << c.name;
  }
}

// The page function receives exactly the text, through a real script engine.
TEST(PageScript, PageFunctionReceivesTheTextIntact) {
  QWebPage page;
  page.mainFrame()->setHtml(QStringLiteral("<script>var got = null; function take(s) { got = s; }</script>"));
  for (const Case& c : kCases) {
    // Resetting got makes a call that fails to run show up as null instead of the previous case's
    // value.
    page.mainFrame()->evaluateJavaScript(QStringLiteral("got = null;"));
    page.mainFrame()->evaluateJavaScript(PageFunctionCall(QStringLiteral("take"), c.text));
    const QVariant got = page.mainFrame()->evaluateJavaScript(QStringLiteral("got"));
    EXPECT_EQ(got.toString(), c.text) << c.name;
    EXPECT_EQ(page.mainFrame()->evaluateJavaScript(QStringLiteral("got.length")).toInt(), c.text.size()) << c.name;
  }
}

}  // namespace
