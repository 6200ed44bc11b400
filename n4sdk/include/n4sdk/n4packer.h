// N4Packer writes, and N4Unpacker reads, the tabular body of a message: named,
// typed fields and rows of values, one value per field.
//
// Packer contract:
//  - NewPacker(reserved) returns a packer with a reference count of 0 (callers pass
//    32; the argument is not used).
//  - Begin starts a new body. DefineField(name, type, width, scale) adds a field
//    before the first value: type 'S' (text), 'I' (int) or 'D' (real); width and
//    scale are advisory, nothing is cut. It returns -1 for an empty or repeated
//    name, another type, more than 65535 fields, or a call after the first value.
//  - AppendString / AppendInt / AppendDouble give the next value in field order,
//    rows one after another; a value converts to its field's type (text that is no
//    number gives 0). They return -1 with no field defined or a null text.
//  - End finishes the body (a last row left short is completed with ""/0 values);
//    GetBuffer/GetLength give it until the next Begin. Before End: null and 0.
//
// Unpacker contract:
//  - NewUnPacker(data, length) copies and checks the body; null when it is not one
//    well-formed body. The reference count starts at 0.
//  - The current row starts at the first. GetField* read a field of it by name
//    (exact bytes), converting across types: text "25755" reads as the int 25755,
//    an int field reads as its decimal text. A missing field, a row past the last,
//    or text that is no number read as "", 0 and 0.0.
//  - Texts from GetFieldString stay valid until the unpacker is freed.
//  - NextRow moves on; IsEndOfRows is non-zero past the last row. SelectResultSet(0)
//    selects the one result set and leaves the row alone (-1 for any other).
//  - One unpacker is used by one thread at a time.
#pragma once

#include "n4sdk/iknown.h"

#define N4_IID_PACKER "N4Packer"
#define N4_IID_UNPACKER "N4Unpacker"

class N4Packer : public IKnown {
 public:
  virtual int Begin() = 0;
  virtual int DefineField(const char* name, char type, int width, int scale) = 0;
  virtual int AppendString(const char* value) = 0;
  virtual int AppendInt(int value) = 0;
  virtual int End() = 0;
  virtual const void* GetBuffer() = 0;
  virtual int GetLength() = 0;
  virtual int AppendDouble(double value) = 0;

 protected:
  ~N4Packer() = default;
};

class N4Unpacker : public IKnown {
 public:
  virtual const char* GetFieldString(const char* name) = 0;
  virtual double GetFieldDouble(const char* name) = 0;
  virtual int GetFieldInt(const char* name) = 0;
  virtual int NextRow() = 0;
  virtual int IsEndOfRows() = 0;
  virtual int SelectResultSet(int index) = 0;
  virtual int GetRowCount() = 0;

 protected:
  ~N4Unpacker() = default;
};

extern "C" N4SDK_API N4Packer* NewPacker(int reserved);
extern "C" N4SDK_API N4Unpacker* NewUnPacker(const void* data, int length);
