// SoftwareBox: the software-manager window. A frameless window around one web view
// that shows the program's own page "softwarepage/SoftwareMgr.html": the window
// writes the page's rows from the software table, hands the page's commands to the
// download manager, shows download progress and asks the main window for a client's
// introduction. The page reaches it through a SoftwareBoxBridge as "LXJsToCpp",
// given only to the local page.
//
// Page functions it calls: display(id, state, size, date, downloads, installed
// version, version, md5), downloading(id, percent, speed), FocusRow("row_" id),
// changefontid(1|2); every argument a quoted, escaped string. GUI thread only.
#pragma once

#include "app/WindowDrag.h"

#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <memory>

class QPushButton;
class QWebView;
class SoftwareBoxBridge;
struct SoftwareInfo;

class SoftwareBox : public QMainWindow {
  Q_OBJECT

 public:
  explicit SoftwareBox(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~SoftwareBox() override;

  // The local page: the program folder's "softwarepage/SoftwareMgr.html".
  static QUrl PageUrl();
  // The row script of one record: "display('…',…)" with its eight values.
  static QString RowScript(const SoftwareInfo& record);

  QWebView* webView() const { return webView_; }

 signals:
  void signals_ViewSoftwareInfos(QString strObjId);

 public slots:
  void closeWindow();
  void showSmall();
  // From the download manager: a percentage above 100 shows as "100".
  void UpdateProgress(QString strObjId, QString strPercent, QString strSpeed);
  void PauseProcess(QString text);
  void ResumeProcess(QString text);
  void CancelProcess(QString text);
  // A download was given up: its row is written afresh.
  void RetryProcess(QString strObjId);
  void populateJavaScriptWindowObject();
  // The page's commands.
  void GetSoftInfo(QString toolId);
  void StopOrPauseof(QString objId, int downloadtype);  // 1 pause, 2 cancel, 3 continue
  void DoSoftState(QString objId, int status);          // 1, 2, 4: download
  void ViewSoftwareInfos(QString objId);
  void LoadFinished(bool isLoad);
  // Brings the id's row into view now and once more after the page's next load.
  void slots_downloadSoftware(QString strObjId);
  // Every row but those of software being downloaded.
  void UpdateSoftwareInfo();
  void slots_UpdateSoftwareStatus(QString strSoftwareId);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildWidgets();
  // Writes the id's row, download or not; nothing for an id without a record.
  void WriteRow(const QString& strObjId);
  void FocusRow(const QString& strObjId);
  // Runs `script` in the page's main frame; nothing without a page.
  void RunScript(const QString& script);

  QWidget* centralWidget_ = nullptr;
  QPushButton* minButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QWebView* webView_ = nullptr;
  WindowDrag drag_;
  QString pendingRow_;  // the id whose row the next load brings into view
  std::unique_ptr<SoftwareBoxBridge> bridge_;
};
