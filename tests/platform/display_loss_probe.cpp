// Started by the display-loss tests: shows a window titled "DisplayLossProbe" and
// runs its loop through execEndingCleanlyOnDisplayLoss, whose last words print
// "last words" on standard output. With the argument "exit" it calls exit(3) from
// the loop, with its X server still there.
#include "platform/window/DisplayLoss.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("DisplayLossProbe"));
  window.resize(320, 200);
  window.show();
  if (argc > 1 && std::strcmp(argv[1], "exit") == 0) QTimer::singleShot(0, [] { std::exit(3); });
  return quillon::execEndingCleanlyOnDisplayLoss([] {
    std::fputs("last words\n", stdout);
    std::fflush(stdout);
  });
}
