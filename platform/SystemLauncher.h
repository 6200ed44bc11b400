// The launcher of the running system. A started program gets a session of its own
// (it is not this program's child, so it stays when this program quits), the
// default signal handling and an empty signal mask (whichever thread started it),
// and no descriptor of this program but standard input, output and error.
#pragma once

#include "platform/Launcher.h"

namespace quillon {

class SystemLauncher final : public Launcher {
 public:
  bool StartProgram(const QString& program, const QStringList& arguments, QString* whyNot) override;
  // QDesktopServices.
  bool OpenUrl(const QUrl& url) override;
};

}  // namespace quillon
