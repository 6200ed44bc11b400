#include "net/notices/pushmsgcompanynotice.h"
#include "ui_pushmsgcompanynotice.h"

pushmsgcompanynotice::pushmsgcompanynotice(QWidget* parent)
    : PageLinkNotice(parent, QStringLiteral("公司公告")), ui_(std::make_unique<Ui::pushmsgcompanynotice>()) {
  ui_->setupUi(this);
  SetUpForm({ui_->lab_close, ui_->pushmsg_title, ui_->pushmsg_content});
  // Plain text: the label takes no mouse events for links, so clicks on it reach
  // the dialog.
  ShowAsPlainText({ui_->pushmsg_content});
}

pushmsgcompanynotice::~pushmsgcompanynotice() = default;
