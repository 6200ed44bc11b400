// N4Config: the middleware's reference-counted section/key store, used by the
// program as its INI reader and writer and handed to grabkit as race settings.
//
// Contract:
//  - NewConfig() returns an object with a reference count of 0; the caller's AddRef
//    makes it 1 and the last Release frees it. Counting is atomic.
//  - Sections and keys keep the order in which they were first loaded or set; Save
//    writes them in that order. Names match without regard to ASCII letter case.
//  - Values are 8-bit text stored as given (GBK where the program says so); the
//    store converts nothing.
//  - GetString returns the stored text, or `def` when the key is missing ("" when
//    `def` is null). The text stays valid until the object is freed, even when the
//    key is set again or the file loaded again later.
//  - GetInt reads a value that is a whole decimal int (an optional sign, blanks
//    around it allowed), otherwise `def` (also for values outside int's range).
//    SetInt stores the decimal text.
//  - SetString/SetInt return 0, or -1 when a name or value cannot be written as one
//    INI line: a line break (CR or LF) in any of them, '=' or a leading '[', ';'
//    or '#' in a key, ']' in a section, an empty section or key, blanks at either
//    end of a name, a null argument. Nothing changes then. Blanks at the ends of a
//    value are stored, but a Save and Load drops them (INI has no quoting).
//  - Load reads LF, CRLF or CR line ends; lines starting with ';' or '#' are
//    comments; blanks around names and values are dropped; a repeated key keeps its
//    first place and its last value; lines that are not INI are skipped.
//  - Load replaces the whole content with the file's and returns 0, or -1 when the
//    file cannot be read (the content is kept then). Save writes every section
//    through a temporary file in the same folder and a rename, and returns 0 or -1.
//  - Every operation takes the object's own lock: one object may be used from
//    several threads at once.
#pragma once

#include "n4sdk/iknown.h"

class N4Config : public IKnown {
 public:
  virtual int Load(const char* path) = 0;
  virtual int Save(const char* path) = 0;
  virtual const char* GetString(const char* section, const char* key, const char* def) = 0;
  virtual int GetInt(const char* section, const char* key, int def) = 0;
  virtual int SetString(const char* section, const char* key, const char* value) = 0;
  virtual int SetInt(const char* section, const char* key, int value) = 0;

 protected:
  ~N4Config() = default;
};

extern "C" N4SDK_API N4Config* NewConfig();
