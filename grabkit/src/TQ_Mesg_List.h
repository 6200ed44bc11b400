// A list of message blocks chained through the blocks' own next/prev links.
// The list owns what it holds. Not thread-safe: its owner guards it.
#pragma once

class ACE_Message_Block;

class TQ_Mesg_List {
 public:
  TQ_Mesg_List() = default;
  ~TQ_Mesg_List();
  TQ_Mesg_List(const TQ_Mesg_List&) = delete;
  TQ_Mesg_List& operator=(const TQ_Mesg_List&) = delete;

  // Take *m over (it becomes null); the count before, or -1 for a null message.
  int put_tail(ACE_Message_Block** m);
  int put_head(ACE_Message_Block** m);
  // Remove the head into *out; the count before, or -1 (and a null *out) when empty.
  int take(ACE_Message_Block** out);
  int count() const { return count_; }
  // Release every message.
  void clear();

 private:
  ACE_Message_Block* head_ = nullptr;
  ACE_Message_Block* tail_ = nullptr;
  int count_ = 0;
};
