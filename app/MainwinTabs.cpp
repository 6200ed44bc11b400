// Mainwin: the web tab pages and the page bridge. No web views are built yet: the
// tab slots do nothing and the home page is only logged, so the tab area stays
// as the form gives it.
#include "app/Mainwin.h"

#include "platform/Log.h"

void Mainwin::OpenHomePage() { QLOG_INFO(QStringLiteral("[Quillon自身相关]打开Quillon首页")); }

void Mainwin::OnshowSiteweb() {}
void Mainwin::OnClickTabPageCloseBtn(int) {}
void Mainwin::InsertTabPage_jyrj() {}
void Mainwin::InsertTabPage_flashhq() {}
void Mainwin::InsertTabPage_zx() {}
void Mainwin::InsertTabPage_allnotice() {}
void Mainwin::ZiXuanCode(QString) {}
void Mainwin::InsertTabItemsByPageClick(QString, QString, QString) {}
void Mainwin::OnLinkClicked(QUrl) {}
void Mainwin::populateJavaScriptWindowObject() {}
void Mainwin::LoadFinished(bool) {}
void Mainwin::loadProgress(int) {}

void Mainwin::OnClickWebsite() { OpenHomePage(); }
void Mainwin::OnClickHqjy() { InsertTabPage_flashhq(); }
void Mainwin::OnClickMyInfo() { InsertTabPage_zx(); }
void Mainwin::OnClickjyrj() { InsertTabPage_jyrj(); }
void Mainwin::OnClickMobilezq() {}
