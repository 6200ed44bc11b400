// The pop-up of a required client program that is not installed (kind 256).
#pragma once

#include "net/notices/SoftwareReminderNotice.h"

#include <memory>

namespace Ui {
class pushmsgneedsetupnotice;
}

class pushmsgneedsetupnotice : public SoftwareReminderNotice {
  Q_OBJECT

 public:
  explicit pushmsgneedsetupnotice(QWidget* parent = nullptr);
  ~pushmsgneedsetupnotice() override;

 private:
  std::unique_ptr<Ui::pushmsgneedsetupnotice> ui_;
};
