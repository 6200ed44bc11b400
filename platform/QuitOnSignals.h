// Ends the event loop cleanly on SIGTERM and SIGINT: the signal is only noted by
// its handler and acted on from the event loop, which logs it and quits, so the
// program leaves main() the normal way. One object at a time; GUI thread.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace quillon {

class QuitOnSignals : public QObject {
  Q_OBJECT

 public:
  explicit QuitOnSignals(QObject* parent = nullptr);
  ~QuitOnSignals() override;  // puts the previous handlers back

  bool isActive() const { return notifier_ != nullptr; }

 private:
  void onSignal();

  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quillon
