#include "app/SoftwareBoxBridge.h"

#include "app/SoftwareBox.h"

SoftwareBoxBridge::SoftwareBoxBridge(SoftwareBox* window) : window_(window) {}

void SoftwareBoxBridge::GetSoftInfo(QString toolId) {
  if (window_) window_->GetSoftInfo(toolId);
}
void SoftwareBoxBridge::StopOrPauseof(QString objId, int downloadtype) {
  if (window_) window_->StopOrPauseof(objId, downloadtype);
}
void SoftwareBoxBridge::DoSoftState(QString objId, int status) {
  if (window_) window_->DoSoftState(objId, status);
}
void SoftwareBoxBridge::ViewSoftwareInfos(QString objId) {
  if (window_) window_->ViewSoftwareInfos(objId);
}
void SoftwareBoxBridge::PauseProcess(QString text) {
  if (window_) window_->PauseProcess(text);
}
void SoftwareBoxBridge::ResumeProcess(QString text) {
  if (window_) window_->ResumeProcess(text);
}
void SoftwareBoxBridge::CancelProcess(QString text) {
  if (window_) window_->CancelProcess(text);
}
