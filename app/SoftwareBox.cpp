/*
 * Builds a frameless window around one web view, loads the program's local page into it and keeps
 * the page's rows in step with the software table. Rows are made from copies of records taken
 * under the table lock, so each script is built and run with the lock released. The page's
 * commands arrive through the bridge and go to the download manager; progress and status changes
 * come in through the slots and become page function calls. A page load rewrites every row, brings
 * any pending row into view and sets the font choice.
 */
#include "app/SoftwareBox.h"

#include "app/CommonWindow.h"
#include "app/SoftwareBoxBridge.h"
#include "app/webtabs/PageObject.h"
#include "app/webtabs/PageScript.h"
#include "platform/Log.h"
#include "platform/ProgramPath.h"
#include "platform/window/WindowRoutines.h"
#include "software/CSoftwareMgr.h"
#include "software/grabkitMgr.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include <mutex>
#include <vector>

namespace {

// Corner radius for SetRoundRegion, applied again on every resize because the region depends on
// the size.
constexpr int kCornerSize = 6;

// Equal minimum and maximum pin the widget to one size whatever the layout offers.
void SetFixedSize(QWidget* widget, int width, int height) {
  widget->setMinimumSize(width, height);
  widget->setMaximumSize(width, height);
}

QPushButton* NewButton(const char* name, int width, int height, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QLatin1String(name));
  SetFixedSize(button, width, height);
  return button;
}

// "yyyymmdd" as "yyyy年mm月dd日"; any other text as it stands.
QString BuildDateText(const QString& date) {
  // Only the length is checked, so any eight characters are split: "12345678" becomes
  // "1234年56月78日".
  if (date.size() != 8) return date;
  return QStringLiteral("%1年%2月%3日").arg(date.left(4), date.mid(4, 2), date.mid(6, 2));
}

// The record of `id` copied under the table lock, or none.
std::unique_ptr<SoftwareInfo> CopyRecord(const QString& id) {
  // The copy lets the caller build its script after the lock is released, from values that cannot
  // change underneath it.
  CSoftwareMgr* const software = CSoftwareMgr::GetInstance();
  std::lock_guard<std::recursive_mutex> lock(software->GetTableLock());
  const SoftwareInfo* record = software->FindSoftware(id);
  return record ? std::make_unique<SoftwareInfo>(*record) : nullptr;
}

}  // namespace

SoftwareBox::SoftwareBox(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), bridge_(std::make_unique<SoftwareBoxBridge>(this)) {
  BuildWidgets();
  // The page needs scripts to call display and the other functions, and to reach the bridge.
  QWebSettings* settings = webView_->page()->settings();
  settings->setAttribute(QWebSettings::JavascriptEnabled, true);
  settings->setAttribute(QWebSettings::PluginsEnabled, true);
  // Connected before the load starts, so the first document gets its bridge.
  connect(closeButton_, &QPushButton::clicked, this, &SoftwareBox::closeWindow);
  connect(minButton_, &QPushButton::clicked, this, &SoftwareBox::showSmall);
  connect(webView_->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
          &SoftwareBox::populateJavaScriptWindowObject);
  connect(webView_, &QWebView::loadFinished, this, &SoftwareBox::LoadFinished);
  webView_->load(PageUrl());
  // The frameless flag and the rounded region come after the widgets are built; resizeEvent keeps
  // the region matched to later sizes.
  setWindowFlags(Qt::FramelessWindowHint);
  SetRoundRegion(this, kCornerSize);
}

SoftwareBox::~SoftwareBox() {
  // A page still loading reports its end as the view goes: not to a window half gone.
  disconnect(webView_, nullptr, this, nullptr);
  // The frame is disconnected too, since it is the sender of javaScriptWindowObjectCleared.
  disconnect(webView_->page()->mainFrame(), nullptr, this, nullptr);
}

// Top row: logo, a stretch, then the minimise and close buttons in one form-layout row; middle
// row: the web view 757 wide between two 1-pixel spacers; fixed spacers above and below.
void SoftwareBox::BuildWidgets() {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("SoftwareBox"));
  resize(760, 460);
  setWindowTitle(tr("软件管家"));

  centralWidget_ = new QWidget(this);
  centralWidget_->setObjectName(QStringLiteral("centralwidget"));
  auto* vertical = new QVBoxLayout(centralWidget_);
  vertical->setObjectName(QStringLiteral("verticalLayout"));
  vertical->setSpacing(0);
  vertical->setContentsMargins(0, 0, 0, 0);

  auto* top = new QHBoxLayout();
  top->setObjectName(QStringLiteral("horizontalLayout_5"));
  top->setSpacing(0);
  top->addItem(new QSpacerItem(8, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
  top->addWidget(NewButton("logo_left", 91, 30, centralWidget_));
  top->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  auto* buttons = new QFormLayout();
  buttons->setObjectName(QStringLiteral("formLayout"));
  buttons->setSpacing(0);
  buttons->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  minButton_ = NewButton("lab_min", 28, 22, centralWidget_);
  closeButton_ = NewButton("lab_close", 32, 22, centralWidget_);
  buttons->setWidget(0, QFormLayout::LabelRole, minButton_);
  buttons->setWidget(0, QFormLayout::FieldRole, closeButton_);
  top->addLayout(buttons);
  vertical->addLayout(top);
  vertical->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));

  auto* middle = new QHBoxLayout();
  middle->setObjectName(QStringLiteral("horizontalLayout"));
  middle->setSpacing(0);
  middle->addItem(new QSpacerItem(1, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
  webView_ = new QWebView(centralWidget_);
  webView_->setObjectName(QStringLiteral("webView"));
  webView_->setMinimumWidth(757);
  webView_->setMaximumWidth(757);
  webView_->setContextMenuPolicy(Qt::NoContextMenu);
  // The view starts blank; the constructor loads PageUrl once the signals are connected.
  webView_->setUrl(QUrl(QStringLiteral("about:blank")));
  middle->addWidget(webView_);
  middle->addItem(new QSpacerItem(1, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
  vertical->addLayout(middle);
  vertical->addItem(new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Fixed));

  setCentralWidget(centralWidget_);
}

// Used both to load the page and to check the frame's address in populateJavaScriptWindowObject,
// so both sides compare the same URL.
QUrl SoftwareBox::PageUrl() {
  return QUrl::fromLocalFile(quillon::programFolder() + QStringLiteral("softwarepage/SoftwareMgr.html"));
}

// The seventh value is strSoftVersion when an update is needed, otherwise strNewPackVersion.
QString SoftwareBox::RowScript(const SoftwareInfo& record) {
  const bool updateNeeded = record.nState == SOFT_STATE_NEED_UPDATE;
  return PageFunctionCall(QStringLiteral("display"),
                          {record.strSoftId, QString::number(record.nState), record.strSoftSize,
                           BuildDateText(record.strBuildDate), record.strDownNumber, record.strInstalledVersion,
                           updateNeeded ? record.strSoftVersion : record.strNewPackVersion, record.strExeMd5});
}

// ---- the page --------------------------------------------------------------------

void SoftwareBox::populateJavaScriptWindowObject() {
  // Only the main frame, and only while it shows the local page: a page it was
  // moved to gets no way into the program.
  QWebFrame* const frame = webView_->page()->mainFrame();
  // A direct call, with no sender, also returns here without installing anything.
  if (sender() != frame || frame->url() != PageUrl()) return;
  InstallPageObject(frame, bridge_.get(), QStringLiteral("LXJsToCpp"));
}

void SoftwareBox::RunScript(const QString& script) {
  // Null checks let callers run scripts at any time, even before or without a loaded page.
  QWebPage* const page = webView_ ? webView_->page() : nullptr;
  if (!page || !page->mainFrame()) return;
  page->mainFrame()->evaluateJavaScript(script);
}

void SoftwareBox::WriteRow(const QString& strObjId) {
  if (const std::unique_ptr<SoftwareInfo> record = CopyRecord(strObjId)) RunScript(RowScript(*record));
}

void SoftwareBox::FocusRow(const QString& strObjId) {
  // An id "42" targets the page element "row_42".
  RunScript(PageFunctionCall(QStringLiteral("FocusRow"), QStringLiteral("row_") + strObjId));
}

// The load result is ignored: rows are written, the pending row focused and the font set after
// every load.
void SoftwareBox::LoadFinished(bool) {
  UpdateSoftwareInfo();
  if (!pendingRow_.isEmpty()) {
    FocusRow(pendingRow_);
    pendingRow_.clear();
  }
  // The page gets "1" when IsVistaOrLater answers true, "2" otherwise.
  RunScript(PageFunctionCall(QStringLiteral("changefontid"), IsVistaOrLater() ? QStringLiteral("1") : QStringLiteral("2")));
}

void SoftwareBox::UpdateSoftwareInfo() {
  // All records are copied under the lock first; the scripts run afterwards, so the page's work
  // never holds the table lock.
  std::vector<SoftwareInfo> records;
  {
    CSoftwareMgr* const software = CSoftwareMgr::GetInstance();
    std::lock_guard<std::recursive_mutex> lock(software->GetTableLock());
    for (const auto& entry : software->GetSoftwareTable()) records.push_back(*entry.second);
  }
  CGrabkitMgr* const downloads = CGrabkitMgr::GetInstance();
  for (const SoftwareInfo& record : records) {
    // A running download keeps its progress on the page.
    if (downloads->HasProcess(record.strSoftId)) continue;
    QLOG_INFO(QStringLiteral("[软件信息相关]显示版本等信息"));
    RunScript(RowScript(record));
  }
}

void SoftwareBox::UpdateProgress(QString strObjId, QString strPercent, QString strSpeed) {
  bool ok = false;
  // A percentage that is not a number goes through unchanged; "150.5" is sent as "100", while
  // "100" itself is kept.
  const double percent = strPercent.toDouble(&ok);
  if (ok && percent > 100) strPercent = QStringLiteral("100");
  RunScript(PageFunctionCall(QStringLiteral("downloading"), {strObjId, strPercent, strSpeed}));
}

// Writes the row even though a process may still exist for the id, unlike UpdateSoftwareInfo.
void SoftwareBox::RetryProcess(QString strObjId) { WriteRow(strObjId); }

void SoftwareBox::slots_UpdateSoftwareStatus(QString strSoftwareId) {
  const QString line = QStringLiteral("[软件信息相关]SoftwareBox::slots_UpdateSoftwareStatus 软件安装情况变化，更新软件管家软件状态 %1");
  QLOG_INFO(line.arg(QStringLiteral("begin")));
  WriteRow(strSoftwareId);
  QLOG_INFO(line.arg(QStringLiteral("end")));
}

void SoftwareBox::slots_downloadSoftware(QString strObjId) {
  // Kept until the next LoadFinished, which focuses it again and clears it; without a further load
  // it stays set.
  pendingRow_ = strObjId;
  FocusRow(strObjId);
}

// ---- the page's commands ---------------------------------------------------------

void SoftwareBox::GetSoftInfo(QString toolId) {
  QLOG_INFO(QStringLiteral("[软件信息相关]SoftwareBox::GetSoftInfo 更新软件信息 strObjId = %1").arg(toolId));
  // Every record's install state is refreshed before this one row is written.
  CSoftwareMgr::GetInstance()->RefreshInstallState();
  WriteRow(toolId);
}

void SoftwareBox::StopOrPauseof(QString objId, int downloadtype) {
  // Values other than 1, 2 and 3 are ignored; 3 starts the id's process again in the updater
  // phase.
  switch (downloadtype) {
    case 1:
      CGrabkitMgr::GetInstance(this)->PauseProcess(objId);
      break;
    case 2:
      CGrabkitMgr::GetInstance(this)->CancelProcess(objId);
      break;
    case 3:
      CGrabkitMgr::GetInstance(this)->AddGrabkitProcess(objId, PHASE_UPDATER);
      break;
    default:
      break;
  }
}

void SoftwareBox::DoSoftState(QString objId, int status) {
  // Statuses 1, 2 and 4 start a download; any other status does nothing.
  if (status == 1 || status == 2 || status == 4) CGrabkitMgr::GetInstance(this)->AddGrabkitProcess(objId, PHASE_UPDATER);
}

void SoftwareBox::ViewSoftwareInfos(QString objId) { emit signals_ViewSoftwareInfos(objId); }

// These three slots do nothing; pause and cancel from the page go through StopOrPauseof.
void SoftwareBox::PauseProcess(QString) {}
void SoftwareBox::ResumeProcess(QString) {}
void SoftwareBox::CancelProcess(QString) {}

// ---- the window ------------------------------------------------------------------

void SoftwareBox::closeWindow() { hide(); }
// Hiding, not closing: the window and its loaded page stay alive for the next show.
void SoftwareBox::showSmall() { showMinimized(); }

void SoftwareBox::mousePressEvent(QMouseEvent* event) {
  // Every press is accepted; drag_ is given the central widget to decide where a drag may start.
  drag_.Press(*this, *centralWidget_, *event);
  event->accept();
}

void SoftwareBox::mouseMoveEvent(QMouseEvent* event) {
  // Accepted only when drag_ moved the window, otherwise the event goes on to the parent.
  if (drag_.Move(*this, *event)) event->accept();
}

void SoftwareBox::mouseReleaseEvent(QMouseEvent*) { drag_.Release(); }

void SoftwareBox::resizeEvent(QResizeEvent* event) {
  // The rounded region is rebuilt for the new size before the base class handles the event.
  SetRoundRegion(this, kCornerSize);
  QMainWindow::resizeEvent(event);
}
