// Shared by the skin tests: the resources registered for each suite, the sheets'
// text, and a message handler that keeps every warning Qt prints.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include "resources/SkinResources.h"

// Test names and failure messages show texts as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

inline const QString kSkin = QStringLiteral(":/skin/Resources/");
inline const QStringList kSheets = {QStringLiteral("YaHei_app.css"), QStringLiteral("SongTi_app.css")};

class SkinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { skin_ = std::make_unique<SkinResources>(); }
  static void TearDownTestSuite() { skin_.reset(); }

  static QString ReadSheet(const QString& name) {
    QFile f(kSkin + name);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    return QString::fromUtf8(f.readAll());
  }

  static inline std::unique_ptr<SkinResources> skin_;
};

// Collects every warning (or worse) that Qt prints while it lives.
class CapturedMessages {
 public:
  CapturedMessages() {
    Lines().clear();
    previous_ = qInstallMessageHandler(&CapturedMessages::Handle);
  }
  ~CapturedMessages() { qInstallMessageHandler(previous_); }
  static QStringList& Lines() {
    static QStringList lines;
    return lines;
  }

 private:
  static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) Lines() << text;
  }
  QtMessageHandler previous_;
};
