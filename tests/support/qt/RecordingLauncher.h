// A launcher for tests: records what would start or open, from any thread, and
// starts nothing. Starts can be made to fail.
#pragma once

#include "platform/Launcher.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

// Records every program start and URL open under one mutex, each start with its calling thread,
// and launches nothing. StartProgram records a start before deciding failure, so refused starts
// appear too, and SetStartsFail changes the outcome only for later calls. Starts() and Urls()
// return copies taken under the lock, so a test can read them while other threads keep calling.
class RecordingLauncher final : public quillon::Launcher {
 public:
  struct Start {
    QString program;
    QStringList arguments;
    std::thread::id thread;

    // The thread is left out, so expected starts match on program and arguments alone.
    bool operator==(const Start& other) const { return program == other.program && arguments == other.arguments; }
    friend void PrintTo(const Start& start, std::ostream* os) {
      *os << '"' << start.program.toStdString() << '"';
      for (const QString& argument : start.arguments) *os << " \"" << argument.toStdString() << '"';
    }
  };

  bool StartProgram(const QString& program, const QStringList& arguments, QString* whyNot) override {
    std::lock_guard<std::mutex> lock(lock_);
    starts_.push_back(Start{program, arguments, std::this_thread::get_id()});
    // whyNot may be null; it is only written when refusing.
    if (startsFail_ && whyNot) *whyNot = QStringLiteral("refused by the test");
    return !startsFail_;
  }

  bool OpenUrl(const QUrl& url) override {
    std::lock_guard<std::mutex> lock(lock_);
    urls_.push_back(url);
    return true;
  }

  std::vector<Start> Starts() const {
    std::lock_guard<std::mutex> lock(lock_);
    return starts_;
  }
  std::vector<QUrl> Urls() const {
    std::lock_guard<std::mutex> lock(lock_);
    return urls_;
  }
  void SetStartsFail(bool fail) {
    std::lock_guard<std::mutex> lock(lock_);
    startsFail_ = fail;
  }

 private:
  // Mutable so the const readers can lock it.
  mutable std::mutex lock_;
  std::vector<Start> starts_;
  std::vector<QUrl> urls_;
  bool startsFail_ = false;
};
