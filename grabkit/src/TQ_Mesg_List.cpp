/*
 * Keeps a doubly linked queue threaded through each block's own next/prev links; head_, tail_ and
 * count_ change together, so both ends are null when count_ is 0.
 */
#include "TQ_Mesg_List.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include "GrabkitLog.h"

TQ_Mesg_List::~TQ_Mesg_List() { clear(); }

int TQ_Mesg_List::put_tail(ACE_Message_Block** m) {
  if (m == nullptr || *m == nullptr) return -1;
  ACE_Message_Block* block = *m;
  // Clears the block's old forward link so it cannot chain to stale blocks.
  block->next(nullptr);
  block->prev(tail_);
  if (tail_ != nullptr) {
    tail_->next(block);
  } else {
    head_ = block;
  }
  tail_ = block;
  *m = nullptr;
  // The post-increment returns the count before insertion, so the first block returns 0.
  return count_++;
}

int TQ_Mesg_List::put_head(ACE_Message_Block** m) {
  if (m == nullptr || *m == nullptr) return -1;
  ACE_Message_Block* block = *m;
  block->prev(nullptr);
  block->next(head_);
  if (head_ != nullptr) {
    head_->prev(block);
  } else {
    tail_ = block;
  }
  head_ = block;
  *m = nullptr;
  return count_++;
}

int TQ_Mesg_List::take(ACE_Message_Block** out) {
  *out = nullptr;
  if (head_ == nullptr) {
    ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "TQ_Mesg_List::take: NULL == head_\n"));
    return -1;
  }
  ACE_Message_Block* block = head_;
  head_ = block->next();
  if (head_ != nullptr) {
    head_->prev(nullptr);
  } else {
    tail_ = nullptr;
  }
  block->next(nullptr);
  block->prev(nullptr);
  *out = block;
  // The post-decrement returns the count before removal, so taking the only block returns 1.
  return count_--;
}

void TQ_Mesg_List::clear() {
  while (head_ != nullptr) {
    ACE_Message_Block* block = head_;
    head_ = block->next();
    block->next(nullptr);
    block->prev(nullptr);
    block->release();
  }
  tail_ = nullptr;
  count_ = 0;
}
