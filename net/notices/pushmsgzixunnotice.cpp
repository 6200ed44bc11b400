/*
 * Builds the stock-news form; the summary label is made transparent to the mouse before the shared
 * page-link setup runs.
 */
#include "net/notices/pushmsgzixunnotice.h"
#include "ui_pushmsgzixunnotice.h"

pushmsgzixunnotice::pushmsgzixunnotice(QWidget* parent)
    : PageLinkNotice(parent, QStringLiteral("个股资讯")), ui_(std::make_unique<Ui::pushmsgzixunnotice>()) {
  ui_->setupUi(this);
  ui_->pushmsg_content->setAttribute(Qt::WA_TransparentForMouseEvents);
  SetUpForm({ui_->lab_close, ui_->pushmsg_title, ui_->pushmsg_content});
}

pushmsgzixunnotice::~pushmsgzixunnotice() = default;
