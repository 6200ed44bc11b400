/*
 * Takes window messages under the main window's title and answers them, like start-up requests,
 * only with log lines. The constructor connects copyDataReceived to OnCopyData before listening.
 * ShowWindow4CommandLine records a type-1 start in startMode_, which OnCopyData consults for
 * "exit". SetMainWindowVisible only logs.
 */
#include "app/StandInMainwin.h"

#include "platform/Log.h"

namespace {

// Whatever a sender put in, one short readable line.
QString printable(const QByteArray& bytes) {
  // Printable ASCII other than the double quote and backslash goes through as it is. Every other
  // byte becomes \xNN, e.g. 'a' then LF gives "a\x0a", so the log line stays one line inside its
  // quotes.
  constexpr int kShown = 64;
  QString out;
  for (const char c : bytes.left(kShown)) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\') {
      out += QLatin1Char(c);
    } else {
      out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
  }
  // At most 64 bytes are shown, with "..." marking that more were cut.
  if (bytes.size() > kShown) out += QStringLiteral("...");
  return out;
}

}  // namespace

StandInMainwin::StandInMainwin() : window_(QStringLiteral("ZarvaneQuillon")) {
  QObject::connect(&window_, &quillon::MessageWindow::copyDataReceived, &window_,
                   [this](const quillon::CopyData& message) { OnCopyData(message); });
  // A failed listen is only logged: the object still exists but receives no messages.
  if (!window_.listen()) {
    QLOG_INFO(QStringLiteral("[Quillon自身相关]window messages unavailable: %1").arg(window_.errorString()));
  }
}

void StandInMainwin::ShowWindow4CommandLine(int type) {
  QLOG_INFO(QStringLiteral("[Quillon自身相关]Mainwin::ShowWindow4CommandLine: %1").arg(type));
  if (type == 1) {
    startMode_ = 2;
  } else if (type == 3) {
    QLOG_INFO(QStringLiteral("[Quillon自身相关]托盘显示"));
    SetMainWindowVisible(false);
  }
}

void StandInMainwin::SetMainWindowVisible(bool show) {
  QLOG_INFO(QStringLiteral("[Quillon自身相关]stand-in main window %1").arg(show ? "shown" : "hidden"));
}

void StandInMainwin::OnCopyData(const quillon::CopyData& message) {
  const QByteArray text = message.text();
  QLOG_INFO(QStringLiteral("[Quillon自身相关]stand-in main window got WM_COPYDATA \"%1\" (%2 bytes)")
                .arg(printable(text))
                .arg(message.data.size()));
  if (text == "exit") {
    if (startMode_ == 2) SetMainWindowVisible(false);
  } else if (text == "bingtotop") {
    SetMainWindowVisible(true);
  }
}
