#include "app/webtabs/PageObject.h"

#include <QMetaMethod>
#include <QObject>
#include <QWebFrame>

namespace {

// The window property the bridge object sits under only while the install runs.
const char kHandoverName[] = "__quillonBridgeHandover";

// Takes the bridge object off the window at once, captures it and the natives it
// needs before any page script can replace them, and leaves behind a frozen plain
// object of forwarding functions. %1: the handover name; %2: the callable names;
// %3: the name page script knows.
const char kInstallScript[] = R"JS((function (handover, names) {
  var target = window[handover];
  delete window[handover];
  var apply = Function.prototype.call.bind(Function.prototype.apply);
  var bridge = {};
  for (var i = 0; i < names.length; ++i) {
    bridge[names[i]] = (function (method) {
      return function () { return apply(method, target, arguments); };
    })(target[names[i]]);
  }
  window['%3'] = Object.freeze(bridge);
})('%1', [%2]);)JS";

}  // namespace

QStringList PageCallableNames(const QMetaObject& meta) {
  QStringList names;
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
    const QMetaMethod method = meta.method(i);
    if (method.access() != QMetaMethod::Public) continue;
    if (method.methodType() != QMetaMethod::Signal && method.methodType() != QMetaMethod::Slot) continue;
    const QString name = QString::fromLatin1(method.name());
    if (!names.contains(name)) names << name;
  }
  return names;
}

void InstallPageObject(QWebFrame* frame, QObject* bridge, const QString& name) {
  if (!frame || !bridge) return;
  QStringList quoted;
  for (const QString& callable : PageCallableNames(*bridge->metaObject())) quoted << QLatin1Char('\'') + callable + QLatin1Char('\'');
  frame->addToJavaScriptWindowObject(QLatin1String(kHandoverName), bridge, QWebFrame::QtOwnership);
  frame->evaluateJavaScript(QString::fromLatin1(kInstallScript).arg(QLatin1String(kHandoverName), quoted.join(','), name));
}
