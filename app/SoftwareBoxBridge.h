// The software-manager page's "LXJsToCpp": a childless object that offers exactly
// the methods the page may call and forwards each to its window. The page reaches
// it only through the frozen forwarding object of InstallPageObject. Each call runs
// inside a PageCallScope: whatever it leads to defers deleting a web view, this
// window's own among them. GUI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class SoftwareBox;

class SoftwareBoxBridge : public QObject {
  Q_OBJECT

 public:
  explicit SoftwareBoxBridge(SoftwareBox* window);

 public slots:
  void GetSoftInfo(QString toolId);
  void StopOrPauseof(QString objId, int downloadtype);
  void DoSoftState(QString objId, int status);
  void ViewSoftwareInfos(QString objId);
  void PauseProcess(QString text);
  void ResumeProcess(QString text);
  void CancelProcess(QString text);

 private:
  QPointer<SoftwareBox> window_;
};
