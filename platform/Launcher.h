// Starting other programs and opening addresses: an executable file starts
// detached from the program, with an argument list that no shell reads; a web
// address or a document goes to the desktop's opener, which never runs it as a
// program of ours. An interface, so that tests record what would start.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace quillon {

class Launcher {
 public:
  virtual ~Launcher() = default;

  // Starts the executable file `program` (a path, not looked up along PATH) as a
  // process of its own that outlives this one, each of `arguments` one argument
  // exactly as it stands. True once the program runs; false, with the reason in
  // `whyNot` when given, when it could not be started. Safe on any thread.
  virtual bool StartProgram(const QString& program, const QStringList& arguments, QString* whyNot) = 0;

  // Hands `url` to the desktop's opener (the browser for a web address). GUI thread.
  virtual bool OpenUrl(const QUrl& url) = 0;
};

}  // namespace quillon
