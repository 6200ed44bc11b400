#include "net/notices/InertRichText.h"

#include "platform/Log.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>
#include <QVariant>

namespace {

// Parses rich text and counts what it asks for, loading nothing.
class ResourceCount : public QTextDocument {
 public:
  int asked = 0;

 protected:
  QVariant loadResource(int, const QUrl&) override {
    ++asked;
    return QVariant();
  }
};

// Pictures are asked for only when the text is laid out; their fragments say so now.
bool HoldsPicture(const QTextDocument& document) {
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().charFormat().isImageFormat()) return true;
    }
  }
  return false;
}

}  // namespace

QString InertRichText(const QString& text) {
  ResourceCount document;
  document.setHtml(text);
  if (document.asked == 0 && !HoldsPicture(document)) return text;
  QLOG_INFO(QStringLiteral("[主推相关]notice text names pictures or style sheets: shown as plain text"));
  return Qt::convertFromPlainText(document.toPlainText());
}
