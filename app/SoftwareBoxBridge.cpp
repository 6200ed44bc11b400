/*
 * Forwards each page call to the software window's method of the same name with the same
 * arguments. It goes through CallFromPage, so every call runs inside a PageCallScope.
 */
#include "app/SoftwareBoxBridge.h"

#include "app/SoftwareBox.h"
#include "app/webtabs/PageCallScope.h"

// The window is held as a QPointer. Once the window is destroyed, data() yields null and
// CallFromPage then calls nothing.
SoftwareBoxBridge::SoftwareBoxBridge(SoftwareBox* window) : window_(window) {}

void SoftwareBoxBridge::GetSoftInfo(QString toolId) { CallFromPage(window_.data(), &SoftwareBox::GetSoftInfo, toolId); }
void SoftwareBoxBridge::StopOrPauseof(QString objId, int downloadtype) {
  CallFromPage(window_.data(), &SoftwareBox::StopOrPauseof, objId, downloadtype);
}
void SoftwareBoxBridge::DoSoftState(QString objId, int status) {
  CallFromPage(window_.data(), &SoftwareBox::DoSoftState, objId, status);
}
void SoftwareBoxBridge::ViewSoftwareInfos(QString objId) {
  CallFromPage(window_.data(), &SoftwareBox::ViewSoftwareInfos, objId);
}
void SoftwareBoxBridge::PauseProcess(QString text) { CallFromPage(window_.data(), &SoftwareBox::PauseProcess, text); }
void SoftwareBoxBridge::ResumeProcess(QString text) { CallFromPage(window_.data(), &SoftwareBox::ResumeProcess, text); }
void SoftwareBoxBridge::CancelProcess(QString text) { CallFromPage(window_.data(), &SoftwareBox::CancelProcess, text); }
