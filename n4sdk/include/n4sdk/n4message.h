// N4Message: one middleware message, a kind and items keyed by tag; N4MessageItem:
// one item's value, read as text, int or bytes whatever way it was written.
//
// Contract:
//  - NewESBMessage(reserved) returns an empty message with a reference count of 0
//    (callers pass 1; the argument is not used). Counting is atomic.
//  - Prepare(kind, functionId) empties the message, sets its kind (0 request,
//    1 answer, 2 load query, 3 push; other values pass through) and stores the
//    function id in item TAG_FUNCTION_ID. Returns 0.
//  - SetBuffer(data, length) reads a message as received (OnReceived's bytes) and
//    returns 0, or -1 when the bytes are not one well-formed message; the message is
//    unchanged then.
//  - GetItem(tag) never returns null: an item that is not there reads as 0 or "",
//    and setting it adds it. The item belongs to the message (its AddRef and
//    Release count the message's references).
//  - Texts and bytes from GetString and GetRawData are borrowed and stay valid until
//    the message is freed, even when the item is set again.
//  - One message is used by one thread at a time; Send copies it.
#pragma once

#include "n4sdk/iknown.h"

#define N4_IID_MESSAGE "N4Message"

enum {
  TAG_FUNCTION_ID = 5,
  TAG_MESSAGE_BODY = 8,
  TAG_ERROR_NO = 19,
  TAG_ERROR_INFO = 20,
};

enum {
  N4_KIND_REQUEST = 0,
  N4_KIND_ANSWER = 1,
  N4_KIND_LOAD_QUERY = 2,
  N4_KIND_PUSH = 3,
};

class N4MessageItem : public IKnown {
 public:
  // `index` selects a value of a multi-valued item; items hold one value, index 0.
  // Any other index reads as "" / 0 / no bytes.
  virtual const char* GetString(int index) = 0;
  // A whole decimal int (an int item, or text holding one), otherwise 0.
  virtual int GetInt(int index) = 0;
  // The value's bytes (an int item gives its decimal text); never null. *length
  // receives the byte count when `length` is not null.
  virtual const void* GetRawData(int* length, int index) = 0;
  // Stores `length` bytes as the item's value: 0, or -1 for a negative length, null
  // data with a non-zero length, or an item past the largest tag (65535).
  virtual int SetRawData(const void* data, int length) = 0;

 protected:
  ~N4MessageItem() = default;
};

class N4Message : public IKnown {
 public:
  virtual N4MessageItem* GetItem(int tag) = 0;
  virtual int SetBuffer(const void* data, int length) = 0;
  virtual int Prepare(int kind, int functionId) = 0;

 protected:
  ~N4Message() = default;
};

extern "C" N4SDK_API N4Message* NewESBMessage(int reserved);
