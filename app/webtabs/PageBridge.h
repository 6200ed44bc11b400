// What a tab page needs of the object its page script calls into: a way to cut it
// off when the page closes, since the page's view (and its script) may outlive the
// page by a turn of the event loop. The window's bridge implements it; the tab set
// knows nothing else of it. GUI thread only.
#pragma once

#include <QObject>

class PageBridge : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // From now on every call does nothing (its page is being closed).
  virtual void Detach() = 0;
};
