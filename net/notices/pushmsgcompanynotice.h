// The pop-up of a company announcement (kind 16): its summary as plain text.
#pragma once

#include "net/notices/PageLinkNotice.h"

#include <memory>

namespace Ui {
class pushmsgcompanynotice;
}

class pushmsgcompanynotice : public PageLinkNotice {
  Q_OBJECT

 public:
  explicit pushmsgcompanynotice(QWidget* parent = nullptr);
  ~pushmsgcompanynotice() override;

 private:
  std::unique_ptr<Ui::pushmsgcompanynotice> ui_;
};
