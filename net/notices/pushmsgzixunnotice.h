// The pop-up of news on one of the user's stocks (kind 2). Its summary is rich text
// that takes no mouse events: clicks on it reach the dialog (and open the notice's
// page), so the summary's own links cannot be clicked.
#pragma once

#include "net/notices/PageLinkNotice.h"

#include <memory>

namespace Ui {
class pushmsgzixunnotice;
}

class pushmsgzixunnotice : public PageLinkNotice {
  Q_OBJECT

 public:
  explicit pushmsgzixunnotice(QWidget* parent = nullptr);
  ~pushmsgzixunnotice() override;

 private:
  std::unique_ptr<Ui::pushmsgzixunnotice> ui_;
};
