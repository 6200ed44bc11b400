// The pop-up of a installed client program that is out of date (kind 257).
#pragma once

#include "net/notices/SoftwareReminderNotice.h"

#include <memory>

namespace Ui {
class pushmsgneedupdatenotice;
}

class pushmsgneedupdatenotice : public SoftwareReminderNotice {
  Q_OBJECT

 public:
  explicit pushmsgneedupdatenotice(QWidget* parent = nullptr);
  ~pushmsgneedupdatenotice() override;

 private:
  std::unique_ptr<Ui::pushmsgneedupdatenotice> ui_;
};
