// A window that refuses every close: the session test's control client. At a save
// for shutdown Qt's fallback session management closes the visible windows and
// cancels the shutdown when one refuses, so a manager must see this one cancel.
#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

namespace {

class RefusingWindow : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  RefusingWindow window;
  window.setWindowTitle(QStringLiteral("RefusingWindow"));
  window.resize(320, 200);
  window.show();
  return app.exec();
}
